#pragma once

#include <QString>

namespace cvn {

/// The drives of one machine: dosdevices/<letter>: links, or drive_c as C: when there is none.
class TDriveMap
{
public:
    explicit TDriveMap(const QString& machineFolder);
    ~TDriveMap();
    TDriveMap(const TDriveMap&) = delete;
    TDriveMap& operator=(const TDriveMap&) = delete;

private:
    QString m_folder;
};

} // namespace cvn
