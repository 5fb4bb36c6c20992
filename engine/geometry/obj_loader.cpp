// OBJ loading: lines, the two passes, face forms, polygons split into triangles by ear clipping
// and the per-group vertex table. Files as modelling tools write them load too: CRLF lines, tabs, a
// last line without a line feed, a UTF-8 byte order mark, "o" objects, relative indices; what
// cannot be taken is refused with what to change.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib> // strtof for the number forms the quick path leaves alone
#include <cstring>

#include "base/report.h"
#include "engine/geometry/mesh.h"

namespace {

constexpr int LINE_BUFFER_SIZE = 1000;
// Corners one face line can hold: each takes a digit and a space at least.
constexpr int MAX_CORNERS = LINE_BUFFER_SIZE / 2;
// Advice for files whose groups this loader cannot tell apart.
constexpr const char *ONE_GROUP_PER_OBJECT = "export with one group per object";
// Bytes at the start of a file looked at for zero bytes.
constexpr int64_t TEXT_CHECK_BYTES = 4096;

// "o " lines count as "g " lines do: both only size the list. Points and lines are counted to
// say why a file without faces has none.
enum LineKind { LINE_OTHER, LINE_GROUP, LINE_POSITION, LINE_TEXCOORD, LINE_NORMAL, LINE_FACE, LINE_POINTS, LINE_LINES };

// Kind of the last data line; "v " lines leave it alone.
enum LastKind { LAST_NONE, LAST_TEXCOORD, LAST_NORMAL, LAST_FACE, LAST_CLOSED };

struct LineReader {
    const char *data;
    int64_t size;
    int64_t start; // past a UTF-8 byte order mark
    int64_t pos;
    int32_t number; // of the line last delivered, from 1
    char line[LINE_BUFFER_SIZE];
};

enum ReadResult { READ_LINE, READ_END, READ_FAILED };

// Scratch for splitting one polygon: its corners projected into its own plane and the ring of
// corners not yet clipped off.
struct PolygonScratch {
    double x[MAX_CORNERS], y[MAX_CORNERS];
    int32_t prev[MAX_CORNERS], next[MAX_CORNERS];
    bool reflex[MAX_CORNERS], ear[MAX_CORNERS];
};

// Line counts of the whole file, gathered by the first pass to size the work arrays.
struct FileCounts {
    int64_t groups, positions, texcoords, normals, faces, pointsOrLines;
};

// Everything one call of tackLoadOBJ holds. Counts are per group unless named otherwise.
struct Loader {
    const char *path;
    uint32_t flags;
    MeshList *list;

    // Read arrays, in file order within the group.
    Vec3 *readPos, *readTex, *readNorm;
    int32_t nPos, nTex, nNorm;

    // The vertex table: the first vertex created at each read position (-1 before any), and per
    // vertex the next vertex at its position plus the texture and normal indices it stands for.
    // A position's chain is its bucket, in slot order; only positions the group read are in use.
    int32_t *firstAtPos;
    int32_t *nextAtPos, *vertTex, *vertNorm;

    // Output vertices, faces and seams.
    Vec3 *outPos, *outNorm;
    float *outTex;
    int32_t *faces, *posfaces, *seams;
    int32_t nVerts, nFaces, nSeams;
    // Sized from the file's face lines as triangles; polygons grow them.
    int32_t capVerts, capFaces;

    int64_t basePos, baseTex, baseNorm;
    int32_t group;
    LastKind last;

    PolygonScratch polygon;
};

// A keyword ends at a space or a tab: exporters that separate fields with tabs write "v\t0 0 0".
LineKind lineKind(const char *line) {
    char c0 = line[0], c1 = line[0] ? line[1] : 0;
    bool blank = c1 == ' ' || c1 == '\t';
    if ((c0 == 'g' || c0 == 'o') && blank) return LINE_GROUP;
    if (c0 == 'f' && blank) return LINE_FACE;
    if (c0 == 'p' && blank) return LINE_POINTS;
    if (c0 == 'l' && blank) return LINE_LINES;
    if (c0 == 'v') {
        if (blank) return LINE_POSITION;
        if (c1 == 't') return LINE_TEXCOORD;
        if (c1 == 'n') return LINE_NORMAL;
    }
    return LINE_OTHER;
}

// One line up to its line feed, or up to the end of the data for a last line without one,
// into reader.line. A carriage return before the line feed counts towards the length but is
// not delivered.
ReadResult readLine(LineReader &reader) {
    int64_t left = reader.size - reader.pos;
    if (left <= 0) return READ_END;
    const char *start = reader.data + reader.pos;
    const char *feed = static_cast<const char *>(std::memchr(start, '\n', static_cast<size_t>(left)));
    int64_t length = feed ? feed - start : left;
    if (length > OBJ_LINE_CAPACITY) {
        tackFatal("OBJ line too long!");
        return READ_FAILED;
    }
    reader.pos += feed ? length + 1 : length;
    reader.number++;
    if (length > 0 && start[length - 1] == '\r') length--;
    std::memcpy(reader.line, start, static_cast<size_t>(length));
    reader.line[length] = 0;
    return READ_LINE;
}

// The white space of the C locale, whatever locale the program runs in.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char *skipSpace(const char *s) {
    while (isSpace(*s)) s++;
    return s;
}

bool expect(const char *&s, char c) {
    if (*s != c) return false;
    s++;
    return true;
}

// A %i conversion: optional sign, then hexadecimal after 0x, octal after 0, else decimal.
// Values far beyond any index saturate instead of overflowing.
bool scanInt(const char *&text, int64_t &value) {
    const char *s = skipSpace(text);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    int64_t v = 0;
    bool any = false;
    for (;; s++) {
        int d;
        if (isDigit(*s))
            d = *s - '0';
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            break;
        if (d >= base) break;
        any = true;
        if (v < (int64_t(1) << 40)) v = v * base + d;
    }
    if (!any) return false;
    value = negative ? -v : v;
    text = s;
    return true;
}

// Exact powers of ten as floats (5^10 still fits the 24-bit significand).
const float POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// A %f conversion. Plain decimals whose digits fit the float significand with a small exponent
// are one correctly rounded float operation; every other form (more digits, hexadecimal,
// infinity, nan) goes to strtof, so the result always equals the library's.
bool scanFloat(const char *&text, float &value) {
    const char *start = skipSpace(text);
    const char *s = start;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    bool any = false, quick = !(s[0] == '0' && (s[1] == 'x' || s[1] == 'X'));
    for (; quick && isDigit(*s); s++) {
        any = true;
        if (mantissa == 0 && *s == '0') continue;
        if (++digits > 9) quick = false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
    }
    if (quick && *s == '.') {
        for (s++; quick && isDigit(*s); s++) {
            any = true;
            exponent--;
            if (mantissa == 0 && *s == '0') continue;
            if (++digits > 9) quick = false;
            mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
        }
    }
    if (quick && any && (*s == 'e' || *s == 'E')) {
        const char *e = s + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-') negativeExponent = *e++ == '-';
        if (isDigit(*e)) {
            int written = 0;
            for (; isDigit(*e); e++)
                if (written < 100000) written = written * 10 + (*e - '0');
            exponent += negativeExponent ? -written : written;
            s = e;
        }
    }
    if (quick && any && mantissa <= (1u << 24) && exponent >= -10 && exponent <= 10) {
        float v = static_cast<float>(mantissa);
        v = exponent < 0 ? v / POWERS_OF_TEN[-exponent] : v * POWERS_OF_TEN[exponent];
        value = negative ? -v : v;
        text = s;
        return true;
    }
    char *end = nullptr;
    float v = std::strtof(start, &end);
    if (end == start) return false;
    value = v;
    text = end;
    return true;
}

// Reads up to count floats after the two-character tag; missing values stay 0.
Vec3 scanVector(const char *line, int count) {
    float v[3] = {0, 0, 0};
    const char *s = line + 2;
    for (int i = 0; i < count; i++)
        if (!scanFloat(s, v[i])) break;
    return {v[0], v[1], v[2]};
}

// Copies count elements of size bytes into a new heap block.
void *copyOf(const void *source, int64_t count, size_t size) {
    void *block = tackAlloc(static_cast<int32_t>(count * static_cast<int64_t>(size)));
    if (block && count > 0) std::memcpy(block, source, static_cast<size_t>(count) * size);
    return block;
}

// Work arrays hold what the whole file could put into one group, capped at the capacities.
int32_t capacityFor(int64_t inFile, int64_t capacity) {
    return static_cast<int32_t>(inFile < capacity ? inFile : capacity);
}

bool allocateWork(Loader &l, const FileCounts &counts) {
    int32_t capPos = capacityFor(counts.positions, OBJ_READ_CAPACITY);
    int32_t capTex = capacityFor(counts.texcoords, OBJ_READ_CAPACITY);
    int32_t capNorm = capacityFor(counts.normals, OBJ_READ_CAPACITY);
    l.capFaces = capacityFor(counts.faces, OBJ_FACE_CAPACITY);
    // Every corner makes at most one vertex; the vertex limit stops a group one vertex past it.
    l.capVerts = capacityFor(counts.faces * 3, OBJ_VERTEX_LIMIT + 1);
    int64_t v = l.capVerts;
    l.readPos = static_cast<Vec3 *>(tackAlloc(capPos * int32_t(sizeof(Vec3))));
    l.readTex = static_cast<Vec3 *>(tackAlloc(capTex * int32_t(sizeof(Vec3))));
    l.readNorm = static_cast<Vec3 *>(tackAlloc(capNorm * int32_t(sizeof(Vec3))));
    l.firstAtPos = static_cast<int32_t *>(tackAlloc(capPos * 4));
    l.nextAtPos = static_cast<int32_t *>(tackAlloc(static_cast<int32_t>(v * 4)));
    l.vertTex = static_cast<int32_t *>(tackAlloc(static_cast<int32_t>(v * 4)));
    l.vertNorm = static_cast<int32_t *>(tackAlloc(static_cast<int32_t>(v * 4)));
    l.outPos = static_cast<Vec3 *>(tackAlloc(static_cast<int32_t>(v * 12)));
    l.outNorm = static_cast<Vec3 *>(tackAlloc(static_cast<int32_t>(v * 12)));
    l.outTex = static_cast<float *>(tackAlloc(static_cast<int32_t>(v * 12)));
    l.seams = static_cast<int32_t *>(tackAlloc(static_cast<int32_t>(v * 8)));
    l.faces = static_cast<int32_t *>(tackAlloc(l.capFaces * 12));
    l.posfaces = static_cast<int32_t *>(tackAlloc(l.capFaces * 12));
    return l.readPos && l.readTex && l.readNorm && l.firstAtPos && l.nextAtPos && l.vertTex && l.vertNorm &&
           l.outPos && l.outNorm && l.outTex && l.seams && l.faces && l.posfaces;
}

// Grows block to count elements of size bytes, reporting as tackAlloc does.
template <typename T> bool growBlock(T *&block, int64_t count, size_t size) {
    void *grown = std::realloc(block, static_cast<size_t>(count) * size);
    if (!grown) {
        tackFatal("malloc fail");
        return false;
    }
    block = static_cast<T *>(grown);
    return true;
}

// Room for a polygon of `corners` corners (corners - 2 triangles, at most `corners` new
// vertices); false after a report. Vertex arrays stop one past the vertex limit, which
// cornerVertex reports.
bool reservePolygon(Loader &l, int32_t corners) {
    int64_t faces = int64_t(l.nFaces) + corners - 2;
    if (faces > OBJ_FACE_CAPACITY) {
        tackFatalf("OBJ group has more than %d faces", OBJ_FACE_CAPACITY);
        return false;
    }
    if (faces > l.capFaces) {
        int64_t cap = std::max<int64_t>(faces, std::min<int64_t>(2 * int64_t(l.capFaces), OBJ_FACE_CAPACITY));
        if (!growBlock(l.faces, 3 * cap, 4) || !growBlock(l.posfaces, 3 * cap, 4)) return false;
        l.capFaces = int32_t(cap);
    }
    int64_t verts = std::min<int64_t>(int64_t(l.nVerts) + corners, OBJ_VERTEX_LIMIT + 1);
    if (verts > l.capVerts) {
        int64_t cap = std::max<int64_t>(verts, std::min<int64_t>(2 * int64_t(l.capVerts), OBJ_VERTEX_LIMIT + 1));
        if (!growBlock(l.nextAtPos, cap, 4) || !growBlock(l.vertTex, cap, 4) || !growBlock(l.vertNorm, cap, 4) ||
            !growBlock(l.outPos, cap, sizeof(Vec3)) || !growBlock(l.outNorm, cap, sizeof(Vec3)) ||
            !growBlock(l.outTex, 3 * cap, 4) || !growBlock(l.seams, 2 * cap, 4))
            return false;
        l.capVerts = int32_t(cap);
    }
    return true;
}

void freeWork(Loader &l) {
    void *blocks[] = {l.readPos, l.readTex,  l.readNorm, l.firstAtPos, l.nextAtPos, l.vertTex, l.vertNorm,
                      l.outPos,  l.outNorm,  l.outTex,   l.seams,      l.faces,     l.posfaces};
    for (void *block : blocks) std::free(block);
}

// The vertex for corner (p, t, n), made on first use; -1 after a fatal report.
int32_t cornerVertex(Loader &l, int32_t p, int32_t t, int32_t n, bool hasTex, bool hasNorm) {
    int32_t slots = 0, previous = -1;
    for (int32_t v = l.firstAtPos[p]; v >= 0; v = l.nextAtPos[v]) {
        if (l.vertTex[v] == t && l.vertNorm[v] == n) return v;
        previous = v;
        slots++;
    }
    if (slots == OBJ_SLOTS_PER_POSITION) {
        tackFatal("ERREUR: tackLoadOBJ out of hash!");
        return -1;
    }
    int32_t v = l.nVerts;
    if (previous < 0) {
        l.firstAtPos[p] = v;
    } else {
        l.nextAtPos[previous] = v;
        l.seams[2 * l.nSeams] = v;
        l.seams[2 * l.nSeams + 1] = l.firstAtPos[p];
        l.nSeams++;
    }
    l.nextAtPos[v] = -1;
    l.vertTex[v] = t;
    l.vertNorm[v] = n;
    l.outPos[v] = l.readPos[p];
    Vec3 tex = hasTex ? l.readTex[t] : Vec3{0, 0, 0};
    l.outTex[3 * v] = tex.x;
    l.outTex[3 * v + 1] = tex.y;
    l.outTex[3 * v + 2] = tex.z;
    l.outNorm[v] = hasNorm ? l.readNorm[n] : Vec3{0, 0, 0};
    l.nVerts++;
    if (l.nVerts > OBJ_VERTEX_LIMIT) {
        tackFatal("ERREUR: tackLoadmesh out of vertexbuffer");
        return -1;
    }
    return v;
}

// A file index within the group's read arrays: from 1 counted across the file, or relative
// from -1, the last entry read so far (every group reads its own entries last).
int64_t withinGroup(int64_t index, int64_t base, int32_t read) { return index < 0 ? read + index : index - base; }

bool startsCorner(const char *s) {
    s = skipSpace(s);
    return isDigit(*s) || *s == '+' || *s == '-';
}

// Twice the signed area of the projected triangle (a, b, c): positive when it turns left.
double turn(const PolygonScratch &g, int32_t a, int32_t b, int32_t c) {
    return (g.x[b] - g.x[a]) * (g.y[c] - g.y[a]) - (g.y[b] - g.y[a]) * (g.x[c] - g.x[a]);
}

// Projects the polygon's corners into its own plane, dropping the dominant axis of its Newell
// normal and ordering the other two so that the outline runs counter-clockwise; false when the
// polygon has no area to tell a plane by (every corner on one line or one point).
bool projectPolygon(PolygonScratch &g, const Vec3 *positions, const int32_t *made, int32_t corners) {
    double normal[3] = {0, 0, 0};
    for (int32_t j = corners - 1, k = 0; k < corners; j = k++) {
        const Vec3 &a = positions[made[j]], &b = positions[made[k]];
        normal[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
        normal[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
        normal[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    int axis = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(normal[i]) > std::fabs(normal[axis])) axis = i;
    if (!(std::fabs(normal[axis]) > 0)) return false;
    // (y, z) for x, (z, x) for y, (x, y) for z keep a positive normal's outline counter-clockwise.
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    if (normal[axis] < 0) std::swap(u, v);
    for (int32_t k = 0; k < corners; k++) {
        const float *c = &positions[made[k]].x;
        g.x[k] = c[u];
        g.y[k] = c[v];
    }
    return true;
}

// A projected outline that never turns right and winds once: its fan around the first corner
// lies inside it. Winding once shows as at most two changes of direction along x.
bool isConvex(const PolygonScratch &g, int32_t corners) {
    int changes = 0;
    double firstDx = 0, lastDx = 0;
    for (int32_t a = corners - 2, b = corners - 1, c = 0; c < corners; a = b, b = c++) {
        if (turn(g, a, b, c) < 0) return false;
        double dx = g.x[c] - g.x[b];
        if (dx == 0) continue;
        if (lastDx == 0)
            firstDx = dx;
        else if ((dx > 0) != (lastDx > 0))
            changes++;
        lastDx = dx;
    }
    // The change from the last edge with a direction round to the first.
    if (lastDx != 0 && (firstDx > 0) != (lastDx > 0)) changes++;
    return changes <= 2;
}

bool samePoint(const PolygonScratch &g, int32_t a, int32_t b) { return g.x[a] == g.x[b] && g.y[a] == g.y[b]; }

// Whether the corner v of the ring cuts off an ear: it turns left, and no corner that could
// reach into its triangle (one that does not turn left) lies in it or on its border. Corners
// at the same point as one of the triangle's own repeat it and do not count.
bool isEar(const PolygonScratch &g, int32_t v) {
    int32_t a = g.prev[v], c = g.next[v];
    if (g.reflex[v]) return false;
    for (int32_t q = g.next[c]; q != a; q = g.next[q]) {
        if (!g.reflex[q] || samePoint(g, q, a) || samePoint(g, q, v) || samePoint(g, q, c)) continue;
        if (turn(g, a, v, q) >= 0 && turn(g, v, c, q) >= 0 && turn(g, c, a, q) >= 0) return false;
    }
    return true;
}

// Corners that do not turn strictly left are never ear tips and may block others' ears.
void classify(PolygonScratch &g, int32_t v) { g.reflex[v] = !(turn(g, g.prev[v], v, g.next[v]) > 0); }

void addTriangle(Loader &l, const int32_t *made, const int32_t *first, int32_t a, int32_t b, int32_t c) {
    int32_t *face = l.faces + 3 * l.nFaces, *posface = l.posfaces + 3 * l.nFaces;
    face[0] = made[a], face[1] = made[b], face[2] = made[c];
    posface[0] = first[a], posface[1] = first[b], posface[2] = first[c];
    l.nFaces++;
}

// Emits the polygon's corners - 2 triangles. A convex polygon (and one without a plane) is
// the fan around its first corner. Any other is split by clipping ears, each looked for from
// the corner after the last one clipped at, so the triangles tile the outline; a ring left
// without an ear (a self-intersecting or degenerate outline) ends as the fan of what remains.
// Ear flags are kept per corner and only a clipped ear's two neighbours change, so the work
// stays quadratic in the corners.
void splitPolygon(Loader &l, const int32_t *made, const int32_t *first, int32_t corners) {
    PolygonScratch &g = l.polygon;
    int32_t anchor = 0;
    if (projectPolygon(g, l.outPos, made, corners) && !isConvex(g, corners)) {
        for (int32_t k = 0; k < corners; k++) {
            g.prev[k] = (k + corners - 1) % corners;
            g.next[k] = (k + 1) % corners;
        }
        for (int32_t k = 0; k < corners; k++) classify(g, k);
        for (int32_t k = 0; k < corners; k++) g.ear[k] = isEar(g, k);
        // A corner that stops turning right unblocks ears whose flags were set before: the
        // flags are refreshed then, a bounded number of times.
        bool stale = false;
        int refreshes = 8;
        for (int32_t left = corners; left > 3;) {
            int32_t v = g.next[anchor], steps = 0;
            while (steps < left && !g.ear[v]) v = g.next[v], steps++;
            if (steps == left) {
                if (!stale || refreshes == 0) break;
                for (int32_t q = g.next[anchor];; q = g.next[q]) {
                    g.ear[q] = isEar(g, q);
                    if (q == anchor) break;
                }
                stale = false;
                refreshes--;
                continue;
            }
            int32_t a = g.prev[v], c = g.next[v];
            addTriangle(l, made, first, a, v, c);
            g.next[a] = c;
            g.prev[c] = a;
            left--;
            anchor = a;
            bool reflexA = g.reflex[a], reflexC = g.reflex[c];
            classify(g, a);
            classify(g, c);
            stale = stale || (reflexA && !g.reflex[a]) || (reflexC && !g.reflex[c]);
            g.ear[a] = isEar(g, a);
            g.ear[c] = isEar(g, c);
        }
        for (int32_t b = g.next[anchor]; g.next[b] != anchor; b = g.next[b])
            addTriangle(l, made, first, anchor, b, g.next[b]);
        return;
    }
    for (int32_t k = 1; k + 1 < corners; k++) addTriangle(l, made, first, 0, k, k + 1);
}

// One "f " line in the form the group's read kinds choose, a polygon of any size split into
// triangles; false after a fatal report.
bool readFace(Loader &l, const char *line) {
    bool hasTex = l.nTex > 0, hasNorm = l.nNorm > 0;
    int64_t corner[MAX_CORNERS][3];
    int32_t corners = 0;
    const char *s = line + 1;
    // Three corners at least; after them, whatever does not start like a corner ends the list.
    while (corners < 3 || (corners < MAX_CORNERS && startsCorner(s))) {
        int64_t *c = corner[corners];
        c[1] = c[2] = 0;
        bool ok = scanInt(s, c[0]);
        if (ok && hasTex) ok = expect(s, '/') && scanInt(s, c[1]);
        if (ok && hasNorm) ok = (hasTex || expect(s, '/')) && expect(s, '/') && scanInt(s, c[2]);
        if (!ok) {
            // The form follows what the group has read, so name it: an export that writes
            // normals or texture coordinates must use them in every face.
            const char *form = hasTex ? (hasNorm ? "v/vt/vn" : "v/vt") : (hasNorm ? "v//vn" : "v");
            tackFatalf("OBJ face without three complete corners: %s (its group's corners are %s)", line, form);
            return false;
        }
        corners++;
    }
    if (!reservePolygon(l, corners)) return false;
    int32_t made[MAX_CORNERS], first[MAX_CORNERS];
    for (int k = 0; k < corners; k++) {
        int64_t p = withinGroup(corner[k][0], l.basePos, l.nPos);
        int64_t t = hasTex ? withinGroup(corner[k][1], l.baseTex, l.nTex) : 0;
        int64_t n = hasNorm ? withinGroup(corner[k][2], l.baseNorm, l.nNorm) : 0;
        if (p < 0 || p >= l.nPos || (hasTex && (t < 0 || t >= l.nTex)) || (hasNorm && (n < 0 || n >= l.nNorm))) {
            // Advice where the cause is plain: an index, absolute or relative, into an earlier
            // group's data.
            bool earlier = (p < 0 && p + l.basePos >= 1) || (hasTex && t < 0 && t + l.baseTex >= 1) ||
                           (hasNorm && n < 0 && n + l.baseNorm >= 1);
            if (earlier)
                tackFatalf("OBJ face refers to data its group has not read: %s (%s)", line, ONE_GROUP_PER_OBJECT);
            else
                tackFatalf("OBJ face refers to data its group has not read: %s", line);
            return false;
        }
        made[k] = cornerVertex(l, int32_t(p), int32_t(t), int32_t(n), hasTex, hasNorm);
        if (made[k] < 0) return false;
        first[k] = l.firstAtPos[p];
    }
    if (corners == 3)
        addTriangle(l, made, first, 0, 1, 2);
    else
        splitPolygon(l, made, first, corners);
    return true;
}

void buildGroup(Loader &l) {
    bool seamed = l.nSeams > 0;
    Mesh *mesh = tackBuildObjMesh(static_cast<int32_t *>(copyOf(l.faces, 3 * int64_t(l.nFaces), 4)),
                                  static_cast<Vec3 *>(copyOf(l.outPos, l.nVerts, sizeof(Vec3))),
                                  l.nTex > 0 ? static_cast<float *>(copyOf(l.outTex, 3 * int64_t(l.nVerts), 4)) : nullptr,
                                  l.nNorm > 0 ? static_cast<Vec3 *>(copyOf(l.outNorm, l.nVerts, sizeof(Vec3))) : nullptr,
                                  seamed ? static_cast<int32_t *>(copyOf(l.posfaces, 3 * int64_t(l.nFaces), 4)) : nullptr,
                                  seamed ? static_cast<int32_t *>(copyOf(l.seams, 2 * int64_t(l.nSeams), 4)) : nullptr,
                                  l.nVerts, l.nFaces, l.nSeams, l.flags);
    l.list->meshes[l.group] = mesh;
}

// Builds the group and opens the next one; false when the file holds more groups than "g " and
// "o " lines.
bool endGroup(Loader &l, const LineReader &reader) {
    buildGroup(l);
    l.basePos += l.nPos;
    l.baseTex += l.nTex;
    l.baseNorm += l.nNorm;
    // The vertex table empties by itself: every position a group reads starts its chain anew.
    l.nPos = l.nTex = l.nNorm = 0;
    l.nVerts = l.nFaces = l.nSeams = 0;
    l.group++;
    l.last = LAST_CLOSED;
    if (l.group > l.list->count - 1) {
        tackFatalf("OBJ data order error with groups: positions after faces at line %d of %s start a block "
                   "beyond its %d groups ('g' and 'o' lines); %s",
                   reader.number, l.path, l.list->count, ONE_GROUP_PER_OBJECT);
        return false;
    }
    return true;
}

// Appends one read entry, or reports the group's capacity for that kind.
bool readEntry(Vec3 *entries, int32_t &count, const char *line, int values, const char *what) {
    if (count >= OBJ_READ_CAPACITY) {
        tackFatalf("OBJ group has more than %d %s", OBJ_READ_CAPACITY, what);
        return false;
    }
    entries[count++] = scanVector(line, values);
    return true;
}

bool positionIsFinite(const Vec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Refuses data that is not ASCII or UTF-8 text, saying so; skips a UTF-8 byte order mark.
bool checkText(LineReader &reader, const char *path) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(reader.data);
    if (reader.size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        tackFatalf("OBJ file %s is UTF-16 text: save it as UTF-8 or ASCII", path);
        return false;
    }
    // UTF-16 without a mark has a zero in every other byte of ASCII text: its start tells.
    if (std::memchr(reader.data, 0, static_cast<size_t>(std::min<int64_t>(reader.size, TEXT_CHECK_BYTES)))) {
        tackFatalf("OBJ file %s holds zero bytes, so it is not ASCII or UTF-8 text (UTF-16?): save it as UTF-8 or ASCII",
                   path);
        return false;
    }
    if (reader.size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) reader.start = 3;
    reader.pos = reader.start;
    return true;
}

// A file without a face yields no mesh: says what it holds instead.
void reportNoFaces(const LineReader &reader, const FileCounts &counts, const char *path) {
    if (reader.size == reader.start)
        tackFatalf("OBJ file %s is empty", path);
    else if (counts.pointsOrLines > 0)
        tackFatalf("OBJ file %s has no faces, only points or lines: export the model as a polygon mesh", path);
    else
        tackFatalf("OBJ file %s has no faces ('f' lines): export the model as a polygon mesh", path);
}

// The second pass; false when a report stopped it.
bool readGroups(Loader &l, LineReader &reader) {
    for (;;) {
        ReadResult result = readLine(reader);
        if (result == READ_END) return true;
        if (result == READ_FAILED) return false;
        const char *line = reader.line;
        switch (lineKind(line)) {
        case LINE_POSITION:
            if (l.last == LAST_FACE && !endGroup(l, reader)) return false;
            if (!readEntry(l.readPos, l.nPos, line, 3, "positions")) return false;
            if (!positionIsFinite(l.readPos[l.nPos - 1])) {
                tackFatalf("OBJ position is not a finite number at line %d of %s: %s", reader.number, l.path, line);
                return false;
            }
            l.firstAtPos[l.nPos - 1] = -1;
            break;
        case LINE_TEXCOORD:
            l.last = LAST_TEXCOORD;
            if (!readEntry(l.readTex, l.nTex, line, 2, "texture coordinates")) return false;
            break;
        case LINE_NORMAL:
            l.last = LAST_NORMAL;
            if (!readEntry(l.readNorm, l.nNorm, line, 3, "normals")) return false;
            break;
        case LINE_FACE:
            l.last = LAST_FACE;
            if (!readFace(l, line)) return false;
            break;
        default:
            break;
        }
    }
}

} // namespace

MeshList *tackLoadOBJ(const char *path, uint32_t flags) {
    MeshList *list = static_cast<MeshList *>(tackAlloc(sizeof(MeshList)));
    if (!list) return nullptr;
    list->count = 0;
    list->meshes = nullptr;

    int32_t size = 0;
    char *data = tackLoadText(path, &size);
    LineReader *reader = static_cast<LineReader *>(tackAlloc(sizeof(LineReader)));
    if (!data || !reader) {
        std::free(data);
        std::free(reader);
        return list;
    }
    reader->data = data;
    reader->size = size;
    reader->start = 0;
    reader->number = 0;
    if (!checkText(*reader, path)) {
        std::free(data);
        std::free(reader);
        return list;
    }

    FileCounts counts = {};
    ReadResult result;
    while ((result = readLine(*reader)) == READ_LINE) {
        switch (lineKind(reader->line)) {
        case LINE_GROUP: counts.groups++; break;
        case LINE_POSITION: counts.positions++; break;
        case LINE_TEXCOORD: counts.texcoords++; break;
        case LINE_NORMAL: counts.normals++; break;
        case LINE_FACE: counts.faces++; break;
        case LINE_POINTS:
        case LINE_LINES: counts.pointsOrLines++; break;
        default: break;
        }
    }
    if (result == READ_FAILED || counts.faces == 0) {
        if (result != READ_FAILED) reportNoFaces(*reader, counts, path);
        std::free(data);
        std::free(reader);
        return list;
    }
    if (counts.groups == 0) {
        tackWarnf("No groups found in %s, assuming 1", path);
        counts.groups = 1;
    }
    if (counts.groups > (int64_t(1) << 24)) {
        tackFatal("OBJ file has too many groups");
        std::free(data);
        std::free(reader);
        return list;
    }
    list->meshes = static_cast<Mesh **>(tackAlloc(static_cast<int32_t>(counts.groups * sizeof(Mesh *))));
    if (!list->meshes) {
        std::free(data);
        std::free(reader);
        return list;
    }
    list->count = static_cast<int32_t>(counts.groups);
    for (int32_t i = 0; i < list->count; i++) list->meshes[i] = nullptr;

    Loader l = {};
    l.path = path;
    l.flags = flags;
    l.list = list;
    l.basePos = l.baseTex = l.baseNorm = 1;
    l.last = LAST_NONE;
    bool ok = allocateWork(l, counts);
    if (ok) {
        reader->pos = reader->start;
        reader->number = 0;
        ok = readGroups(l, *reader);
        if (ok) buildGroup(l);
    }
    // Groups that were never filled (surplus "g " lines, or a stop after a report) are not in use.
    list->count = ok ? l.group + 1 : l.group;
    freeWork(l);
    std::free(data);
    std::free(reader);
    return list;
}
