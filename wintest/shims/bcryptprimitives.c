// bcryptprimitives.dll for Wine 8, which lacks it: the one export the Windows
// builds of the real Codex and Claude Code import, ProcessPrng. Placed beside
// their executables by scripts/test-real-clients-windows.sh; it never ships.
//
// ProcessPrng fills the buffer from the system generator (RtlGenRandom, known
// to the linker as SystemFunction036). Windows' own never returns FALSE, and its
// callers do not check: a generator that fails ends the process rather than
// hand back a buffer that is not random.
#include <windows.h>

BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  while (size > 0) {
    ULONG chunk = size > 0x40000000u ? 0x40000000u : (ULONG)size;
    if (!SystemFunction036(data, chunk)) {
      TerminateProcess(GetCurrentProcess(), 0xC0000409u);  // STATUS_STACK_BUFFER_OVERRUN: a fast fail
    }
    data += chunk;
    size -= chunk;
  }
  return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
