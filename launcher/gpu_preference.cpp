// Hybrid-graphics drivers read these exports of the program to choose the GPU for the whole
// process; the game runs inside it, so without them a laptop gives it the integrated GPU.
#include <windows.h>

extern "C" {
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
__declspec(dllexport) DWORD AmdPowerXpressRequestHighPerformance = 1;
}
