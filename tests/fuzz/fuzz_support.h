// Shared pieces of the fuzz targets: fatal reports end the current input (not the process),
// inputs are handed to file-reading code through a file, and GL targets get a context.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

// The jump target of a fatal report while an input runs; FUZZ_GUARD() sets it and is true
// on the first pass, false after a report ended the input.
extern std::jmp_buf fuzzFatalJump;
extern bool fuzzGuardActive;
#define FUZZ_GUARD() (fuzzGuardActive = true, setjmp(fuzzFatalJump) == 0)
// Installs the sink; call once from LLVMFuzzerInitialize or at the first input.
void fuzzInstallReportSink();
// Writes the input to a file of the fuzzer's own and returns its path.
const char *fuzzWriteInput(const uint8_t *data, size_t size, const char *suffix);
// A hidden window with a current GL context and every entry point loaded.
bool fuzzGLContext();
