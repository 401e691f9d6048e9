#pragma once
// The pipeline's calls that tests replace, each the product's own by default (see
// launcher/seams.h for the rule). Each says what a test cannot do without it.
#include <windows.h>

#include <memory>

#include "pipeline/build_runner.h"

using DiscImageAttributesFn = DWORD(WINAPI*)(LPCWSTR);

namespace seam {
// ReadFile on the build's pipe: Windows gives a zero-byte read for a writer's empty write, which
// Wine drops, so tests bring such reads through it.
extern BOOL(WINAPI* read_build_pipe)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
// Starts the detached worker thread (throws std::system_error when it cannot): tests make the
// start fail, which no system does on request.
extern void (*start_build_worker)(std::shared_ptr<BuildJob> job, BuildHandles handles);
// ResumeThread on the suspended build process: tests make it fail.
extern DWORD(WINAPI* resume_build_thread)(HANDLE thread);
// CreateProcessW for the build: tests make it refuse the handle list, as some systems do.
extern BOOL(WINAPI* create_build_process)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                          LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                          LPSTARTUPINFOW, LPPROCESS_INFORMATION);
// GetFileAttributesW in the disc image check: tests see the thread's error mode at that moment.
extern DiscImageAttributesFn disc_image_attributes;
}  // namespace seam
