// The library's version, as the start-up banner and tools show it.
#pragma once

// The platform directory under the install directory.
#define TS_PLATFORM_DIR "_nti40"
#define TS_VERSION      "2.7.0"
#define TS_BUILD_DATE   "Feb 15 2001"

// The product's name and version: "Tagsieve 2.7.0".
extern "C" const char* TS_versionText(void);
