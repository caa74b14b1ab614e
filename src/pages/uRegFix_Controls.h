#pragma once
// The owner-drawn controls as the scan-and-fix page units include them. The controls and the
// result-list colours each name their colour type `TColor` (a different integer type each); the
// controls' one is seen here as `TCtlColor`, so one unit can use both. Include this header
// before any other.

#define TColor TCtlColor
#include "controls/EZXPBtn.h"
#include "controls/FlatPanel.h"
#include "controls/GradFill.h"
#include "controls/PanelOndraw.h"
#include "controls/PictureListBox.h"
#include "controls/SpkExpandPanel.h"
#include "controls/uIconList.h"
#undef TColor
