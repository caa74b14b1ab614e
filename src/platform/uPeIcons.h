#pragma once
// The icons of a PE image (an .exe or .dll of the machine): its icon groups (RT_GROUP_ICON) with
// their images (RT_ICON), each returned as the bytes of an .ico file. Every offset is checked
// against the image: a truncated or hostile file gives no icon, never a read out of bounds.

#include <QByteArray>
#include <QString>

namespace cvn {

/// The number of icon groups; 0 for an image without any, -1 for bytes that are no PE image.
int CountPeIconGroups(const QByteArray& image);
/// One icon group as .ico bytes: `index` 0 or more counts the groups in resource order, a
/// negative index names the group whose resource id is -index. False when there is none.
bool ReadPeIconGroup(const QByteArray& image, int index, QByteArray& icoFile);

} // namespace cvn
