// The platform's start: the modules a program loads by name (LoadLibrary) and the COM
// classes it creates by class id are made known here, by the libraries that implement
// them. The program's main and the test main call RegisterPlatformModules first.
#pragma once

// Registers every module of the platform: Winsock ("wsock32.dll", "ws2_32.dll"),
// WinINet ("wininet.dll"), the visual styles ("uxtheme.dll"), the scanner manager
// and the HTML engine's classes. Later calls do nothing.
void RegisterPlatformModules();
