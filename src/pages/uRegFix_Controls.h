#pragma once
// The owner-drawn controls as the scan-and-fix page units include them.

#include "controls/EZXPBtn.h"
#include "controls/FlatPanel.h"
#include "controls/GradFill.h"
#include "controls/PanelOndraw.h"
#include "controls/PictureListBox.h"
#include "controls/SpkExpandPanel.h"
#include "controls/uIconList.h"
