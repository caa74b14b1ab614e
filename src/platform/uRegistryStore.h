#pragma once

#include <QString>

namespace cvn {

/// The in-memory registry of one machine, parsed from its Wine hive files and written back to them.
class TRegistryStore
{
public:
    /// Loads nothing yet; hives are parsed on first use.
    explicit TRegistryStore(const QString& machineFolder);
    ~TRegistryStore();
    TRegistryStore(const TRegistryStore&) = delete;
    TRegistryStore& operator=(const TRegistryStore&) = delete;

    /// Writes every changed hive back atomically. False (with the reason) when a hive could not be
    /// written; the old file is then left as it was.
    [[nodiscard]] bool Flush(QString* error = nullptr);

private:
    QString m_folder;
};

} // namespace cvn
