// Unfiltering of raw rows (the PNG filter types) and MNG intrapixel differencing.
#pragma once

#include "engine/core/handle.h"
#include "engine/pixels/rowkinds.h"

namespace vexa {

// Unfilters pRawrow in place by its filter-type byte against pPriorrow. Both rows need 16 bytes
// after their data (init_rowproc allocates them so): whole pixels are loaded at a row's end. A
// type above 4 is reported and returned as VEXA_BADFILTER.
vexa_retcode filter_a_row(vexa_handle pData);

// filter_a_row as the vector forms of a set of processor features (rowconvert.h) do it;
// filter_a_row runs this processor's, chosen once.
struct vexa_cpufeatures;
vexa_rowroutine unfilter_routine_for(const vexa_cpufeatures& sFeatures);

// Intrapixel differencing (filter method 64) by row kind: read the unfiltered row from pRawrow
// and write the undifferenced row into the same positions of pPriorrow. Only RGB and RGBA
// change samples.
extern const vexa_rowtable differ_routines;

}  // namespace vexa
