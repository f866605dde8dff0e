// Dates: seconds since 1904 in 32 bits; the tick count; the context's
// DateContext.
#pragma once

#include "kernel/base.h"

extern "C" {

enum : int32_t {
    DATE_NAME_SLOTS = 46,
    DATE_NOW_TEXT   = 32,
};

// provisional: the record in its order; nothing fills the name slots
// or the order yet.
struct DateContext {
    char*   name[DATE_NAME_SLOTS];
    int32_t zoneMinutes;            // minutes east of UTC
    int32_t order;                  // date order index, 0-6
    int32_t namesLoaded;
    char    nowText[DATE_NOW_TEXT];
};

// provisional: the current date of the context's clock.
uint32_t DT_now(GSV* gsv);

// provisional: the date of a run-time time value (seconds since 1970),
// taken in UTC until the dates service brings local time.
uint32_t DT_fromTime(GSV* gsv, int64_t time);

// The operating system's millisecond tick count.
uint32_t DT_ticks(GSV* gsv);

// provisional: text to a date and back. The reader stores 0 and fails;
// the writer leaves an empty text and fails.
int16_t DATE_import(GSV* gsv, const char* text, uint32_t* date);
int16_t DATE_export(GSV* gsv, const char* format, uint32_t date, char* out, int32_t size);

// provisional: the current time as "$Dy $Mon $dd $hh24:$mi:$ss $yyyy" in
// the context's DateContext, NULL without one (so far always).
const char* DATE_nowText(GSV* gsv);

// provisional: makes (or clears) the context's DateContext, zone offset 0.
int16_t DATE_initContext(GSV* gsv);

}  // extern "C"
