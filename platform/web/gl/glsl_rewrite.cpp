// GLSL 1.20 to GLSL ES 3.00, identifier by identifier.
#include "platform/web/gl/glsl_rewrite.h"

#include <cctype>
#include <cstring>

namespace {

// One row of a rename table: a whole identifier equal to `from` is written out as `to`, and `uses`
// is ORed into the result so that the matching uniform is declared. Rows that need no uniform
// carry 0.
struct Renamed {
    const char *from, *to;
    uint32_t uses;
};

// Names that become another name in both stages. "texture" (a sampler's name in one
// program) would shadow the ES lookup function, so it is renamed before the lookups take it.
const Renamed COMMON[] = {
    {"texture", "tack_texture", 0},
    {"texture2D", "texture", 0},
    {"texture3D", "texture", 0},
    {"texture2DLod", "textureLod", 0},
    {"texture3DLod", "textureLod", 0},
    {"shadow2D", "tack_shadow2D", 0},
    {"shadow2DProj", "tack_shadow2DProj", 0},
    {"gl_ModelViewMatrix", GLSL_U_MODELVIEW, GLSL_USES_MODELVIEW},
    {"gl_ProjectionMatrix", GLSL_U_PROJECTION, GLSL_USES_PROJECTION},
    {"gl_ModelViewProjectionMatrix", GLSL_U_MVP, GLSL_USES_MVP},
    {"gl_NormalMatrix", GLSL_U_NORMAL_MATRIX, GLSL_USES_NORMAL_MATRIX},
    {"gl_ModelViewMatrixInverse", GLSL_U_MODELVIEW_INVERSE, GLSL_USES_MODELVIEW_INVERSE},
    {"gl_TextureMatrix", GLSL_U_TEXTURE_MATRIX, GLSL_USES_TEXTURE_MATRIX},
};

// Vertex attributes: the name, its declaration's name and location.
struct Attribute {
    const char *from, *to;
    const char *type;
    // Written into the declaration as layout(location = N), so the slot is fixed by this table
    // rather than chosen when the program is linked.
    int location;
};
// gl_Vertex must stay the first row: the ftransform case marks entry 0 as used without looking it
// up.
const Attribute ATTRIBUTES[] = {
    {"gl_Vertex", "tack_Vertex", "vec4", GLSL_ATTR_VERTEX},
    {"gl_Normal", "tack_Normal", "vec3", GLSL_ATTR_NORMAL},
    {"gl_Color", "tack_Color", "vec4", GLSL_ATTR_COLOR},
    {"gl_MultiTexCoord0", "tack_MultiTexCoord0", "vec4", GLSL_ATTR_TEXCOORD0},
    {"gl_MultiTexCoord1", "tack_MultiTexCoord1", "vec4", GLSL_ATTR_TEXCOORD0 + 1},
    {"gl_MultiTexCoord2", "tack_MultiTexCoord2", "vec4", GLSL_ATTR_TEXCOORD0 + 2},
    {"gl_MultiTexCoord3", "tack_MultiTexCoord3", "vec4", GLSL_ATTR_TEXCOORD0 + 3},
};
constexpr int ATTRIBUTE_COUNT = sizeof ATTRIBUTES / sizeof ATTRIBUTES[0];

// Built-ins that ES 3.00 has under the same name.
const char *const KEPT[] = {"gl_Position", "gl_FragCoord", "gl_FrontFacing", "gl_FragDepth", "gl_DepthRange",
                            "gl_PointSize", "gl_PointCoord"};

// The cast matters because the cctype functions are undefined for negative values, which a plain
// char can hold for bytes above 127.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns the index of the first non-space character at or after i, or s.size() if there is none,
// so callers compare the result with the length before reading. It also crosses newlines.
size_t skipSpace(const std::string &s, size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
    return i;
}

} // namespace

// Makes one pass over the source, copying it to `body` with names replaced and noting what was
// used. Only then is `head` built with the declarations those names need, and `tail` with a real
// main that calls the shader's own. Output is not scanned again, so texture2D becoming texture is
// not renamed a second time to tack_texture.
GlslRewrite glslRewrite(const std::string &source, bool fragment) {
    // Starts out as a failure: each early return leaves ok false and text empty with error set,
    // though uses may already hold bits from earlier words.
    GlslRewrite result{false, "", "", 0};
    std::string body;
    body.reserve(source.size() + 256);
    bool usedAttribute[ATTRIBUTE_COUNT] = {};
    bool fragColor = false, fragData = false, hasMain = false;
    size_t i = 0;
    const size_t n = source.size();
    bool lineStart = true;
    while (i < n) {
        char c = source[i];
        // Comments are copied untouched, so a built-in named in one is neither renamed nor
        // refused. The newline is left for the next turn, which sets lineStart.
        if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            size_t end = source.find('\n', i);
            if (end == std::string::npos) end = n;
            body.append(source, i, end - i);
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            size_t end = source.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            body.append(source, i, end - i);
            i = end;
            continue;
        }
        if (lineStart && c == '#') {
            size_t directive = skipSpace(source, i + 1);
            if (source.compare(directive, 7, "version") == 0) {
                size_t end = source.find('\n', i);
                // Stops at the newline, not after it, so the dropped directive leaves an empty
                // line in the body.
                i = end == std::string::npos ? n : end; // the new version line comes first
                continue;
            }
        }
        // Spaces leave lineStart as it is, so an indented # still counts as the start of a
        // directive.
        if (c == '\n') lineStart = true;
        else if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
        // A letter that follows an identifier character is not a new word: in 1e5 the e comes
        // after a digit and is copied as it stands.
        if (!identStart(c) || (i > 0 && identChar(source[i - 1]))) {
            body += c;
            i++;
            continue;
        }
        size_t end = i;
        while (end < n && identChar(source[end])) end++;
        std::string word = source.substr(i, end - i);
        i = end;

        if (word == "attribute") {
            if (fragment) {
                result.error = "attribute in a fragment shader";
                return result;
            }
            body += "in";
            continue;
        }
        if (word == "varying") {
            body += fragment ? "in" : "out";
            continue;
        }
        // The shader's main becomes an ordinary function, so the generated main can run code
        // before and after it, even when the shader returns early. A main without a following
        // parenthesis is renamed too but does not count as an entry point.
        if (word == "main") {
            size_t open = skipSpace(source, i);
            if (open < n && source[open] == '(') hasMain = true;
            body += "tack_main";
            continue;
        }
        if (word == "ftransform") {
            size_t open = skipSpace(source, i);
            // n stands for "not found" here and in the gl_FragData case, so the test on close
            // comes first and keeps the indexing in range.
            size_t close = open < n && source[open] == '(' ? skipSpace(source, open + 1) : n;
            if (close >= n || source[close] != ')') {
                result.error = "ftransform without ()";
                return result;
            }
            i = close + 1;
            // The parentheses keep the product whole inside a larger expression such as
            // ftransform().xy.
            body += "(" GLSL_U_MVP " * tack_Vertex)";
            result.uses |= GLSL_USES_MVP;
            usedAttribute[0] = true;
            continue;
        }
        bool done = false;
        for (const Renamed &r : COMMON) {
            if (word == r.from) {
                body += r.to;
                result.uses |= r.uses;
                done = true;
                break;
            }
        }
        if (done) continue;
        for (int a = 0; a < ATTRIBUTE_COUNT; a++) {
            if (word == ATTRIBUTES[a].from) {
                if (fragment) {
                    result.error = word + " in a fragment shader";
                    return result;
                }
                body += ATTRIBUTES[a].to;
                usedAttribute[a] = true;
                done = true;
                break;
            }
        }
        if (done) continue;
        // In a vertex shader this name falls through to the gl_ check below and is refused as
        // unsupported.
        if (word == "gl_FragColor" && fragment) {
            body += "tack_FragColor";
            fragColor = true;
            continue;
        }
        if (word == "gl_FragData" && fragment) {
            size_t open = skipSpace(source, i);
            size_t digit = open < n && source[open] == '[' ? skipSpace(source, open + 1) : n;
            size_t close = digit < n ? skipSpace(source, digit + 1) : n;
            // The index must be a single literal digit. "[ 2 ]" gives tack_FragData2 if 2 is below
            // GLSL_FRAGMENT_OUTPUTS, while "[10]" fails because the character after the 1 is not a
            // bracket.
            if (close >= n || source[digit] < '0' || source[digit] >= '0' + GLSL_FRAGMENT_OUTPUTS ||
                source[close] != ']') {
                result.error = "gl_FragData with an index other than 0 to " + std::to_string(GLSL_FRAGMENT_OUTPUTS - 1);
                return result;
            }
            body += std::string("tack_FragData") + source[digit];
            i = close + 1;
            fragData = true;
            continue;
        }
        // Any other gl_ name must be in KEPT, so an unsupported built-in is reported here by name
        // instead of reaching the driver's compiler. Words shorter than three characters simply
        // compare unequal.
        if (word.compare(0, 3, "gl_") == 0) {
            bool kept = false;
            for (const char *k : KEPT) kept = kept || word == k;
            if (!kept) {
                result.error = "unsupported built-in " + word;
                return result;
            }
        }
        body += word;
    }
    // The generated code declares either the single colour or the numbered ones, never both, so a
    // shader naming both could not compile.
    if (fragColor && fragData) {
        result.error = "gl_FragColor and gl_FragData in one shader";
        return result;
    }
    if (!hasMain) {
        result.error = "no main";
        return result;
    }

    // The version directive has to open the text. ES fragment shaders have no default float
    // precision, and sampler3D has none in either stage.
    std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                       "precision highp sampler2D;\nprecision highp sampler3D;\n";
    if (result.uses & GLSL_USES_MODELVIEW) head += "uniform mat4 " GLSL_U_MODELVIEW ";\n";
    if (result.uses & GLSL_USES_PROJECTION) head += "uniform mat4 " GLSL_U_PROJECTION ";\n";
    if (result.uses & GLSL_USES_MVP) head += "uniform mat4 " GLSL_U_MVP ";\n";
    if (result.uses & GLSL_USES_NORMAL_MATRIX) head += "uniform mat3 " GLSL_U_NORMAL_MATRIX ";\n";
    if (result.uses & GLSL_USES_MODELVIEW_INVERSE) head += "uniform mat4 " GLSL_U_MODELVIEW_INVERSE ";\n";
    if (result.uses & GLSL_USES_TEXTURE_MATRIX)
        head += "uniform mat4 " GLSL_U_TEXTURE_MATRIX "[" + std::to_string(GLSL_TEXTURE_UNITS) + "];\n";
    for (int a = 0; a < ATTRIBUTE_COUNT; a++) {
        if (!usedAttribute[a]) continue;
        head += "layout(location = " + std::to_string(ATTRIBUTES[a].location) + ") in " + ATTRIBUTES[a].type + " " +
                ATTRIBUTES[a].to + ";\n";
    }
    // The desktop's shadow lookups give a vector; the ES ones a float.
    if (body.find("tack_shadow2D") != std::string::npos) {
        // sampler2DShadow has no default precision either. vec4(float) repeats the comparison
        // result in all four components, so a swizzle such as .r still works on it.
        head += "precision highp sampler2DShadow;\n"
                "vec4 tack_shadow2D(sampler2DShadow s, vec3 c) { return vec4(texture(s, c)); }\n"
                "vec4 tack_shadow2DProj(sampler2DShadow s, vec4 c) { return vec4(textureProj(s, c)); }\n";
    }
    std::string tail;
    if (!fragment) {
        result.uses |= GLSL_USES_POINT_SIZE;
        head += "uniform float " GLSL_U_POINT_SIZE ";\n";
        // The size is set before tack_main runs, so a shader that writes gl_PointSize itself
        // overrides the uniform.
        tail = "\nvoid main() {\n    gl_PointSize = " GLSL_U_POINT_SIZE ";\n    tack_main();\n}\n";
    } else {
        // Every colour output always: a shader that writes gl_FragColor writes every draw
        // buffer, as the desktop does. The alpha test of the fixed pipeline runs after.
        result.uses |= GLSL_USES_ALPHA_TEST;
        std::string outputs;
        for (int k = 0; k < GLSL_FRAGMENT_OUTPUTS; k++) {
            std::string index = std::to_string(k), value = fragData ? "tack_FragData" + index : "tack_FragColor";
            head += "layout(location = " + index + ") out vec4 tack_Out" + index + ";\n";
            // The zero start gives defined values to outputs the shader never writes.
            if (fragData) head += "vec4 tack_FragData" + index + " = vec4(0.0);\n";
            outputs += "    tack_Out" + index + " = " + value + ";\n";
        }
        head += "uniform int " GLSL_U_ALPHA_FUNC ";\nuniform float " GLSL_U_ALPHA_REF ";\n";
        if (!fragData) head += "vec4 tack_FragColor = vec4(0.0);\n";
        // The alpha test reads the first output's alpha, and a failure discards the fragment for
        // all outputs.
        const char *first = fragData ? "tack_FragData0" : "tack_FragColor";
        // With reference 0.5 and alpha 0.5, function 4 passes and function 2 discards. 0 lets
        // everything through, and values not listed fall to the final >= test.
        tail = std::string("\nbool tack_alpha_passes(float a) {\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 0) return true;\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 1) return false;\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 2) return a < " GLSL_U_ALPHA_REF ";\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 3) return a == " GLSL_U_ALPHA_REF ";\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 4) return a <= " GLSL_U_ALPHA_REF ";\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 5) return a > " GLSL_U_ALPHA_REF ";\n"
                           "    if (" GLSL_U_ALPHA_FUNC " == 6) return a != " GLSL_U_ALPHA_REF ";\n"
                           "    return a >= " GLSL_U_ALPHA_REF ";\n"
                           "}\n"
                           "void main() {\n    tack_main();\n    if (!tack_alpha_passes(") +
               first + ".a)) discard;\n" + outputs + "}\n";
    }
    // The declarations must precede the body that uses them. The tail opens with a newline so that
    // a source ending in a // comment cannot swallow it.
    result.text = head + body + tail;
    result.ok = true;
    return result;
}
