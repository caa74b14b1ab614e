#pragma once
// The owner-drawn controls of the scan-and-fix and search pages (buttons, panels, the gradient
// band, the picture list boxes, the expanding panel and the image lists), in one include.

#include "controls/EZXPBtn.h"
#include "controls/FlatPanel.h"
#include "controls/GradFill.h"
#include "controls/PanelOndraw.h"
#include "controls/PictureListBox.h"
#include "controls/SpkExpandPanel.h"
#include "controls/uIconList.h"
