// Shared pieces of the fuzz targets: fatal reports end the current input (not the process),
// inputs are handed to file-reading code through a file, and GL targets get a context.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

// The jump target of a fatal report while an input runs; FUZZ_GUARD() sets it and is true
// on the first pass, false after a report ended the input. Outside a guard (and after
// fuzzEndInput) fatal reports return to their caller, as under the developer override.
extern std::jmp_buf fuzzFatalJump;
extern bool fuzzGuardActive;
#define FUZZ_GUARD() (fuzzGuardActive = true, setjmp(fuzzFatalJump) == 0)
// Fatal reports seen since the process started; a target compares it around a call.
extern int fuzzFatalCount;
// Installs the sink; call once from LLVMFuzzerInitialize or at the first input.
void fuzzInstallReportSink();

// Targets linked with the heap wrappers (see CMakeLists.txt) track what the engine's own
// code allocates between these two calls. A fatal report stands for the end of the process,
// which takes everything along: fuzzEndInput(true) releases the heap blocks and display
// lists the input made and still holds, so that the next input starts from a clean heap.
// After an input that ended normally nothing is released: what it kept is a leak to report.
void fuzzBeginInput();
void fuzzEndInput(bool endedByReport);

// Writes the input to a file of the fuzzer's own and returns its path; the path stays valid
// until the next call with the same suffix.
const char *fuzzWriteInput(const uint8_t *data, size_t size, const char *suffix);
// A hidden window with a current GL context and every entry point loaded; the loading bar
// is off, as after start-up.
bool fuzzGLContext();
