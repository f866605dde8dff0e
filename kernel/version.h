// The library's version, as the start-up banner and tools show it.
#pragma once

extern "C" const char* TS_versionText(void);
