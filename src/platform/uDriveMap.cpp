#include "platform/uDriveMap.h"

namespace cvn {

TDriveMap::TDriveMap(const QString& machineFolder) : m_folder(machineFolder) {}

TDriveMap::~TDriveMap() = default;

} // namespace cvn
