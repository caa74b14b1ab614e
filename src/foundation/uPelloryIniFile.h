#pragma once
// The report tool's settings file "pellory.ini" (next to the executable): where the bug-report
// dump goes, its name and encoding, and what the system report describes.

#include <QString>

#include <memory>

namespace cvn {

class TIniFileW;
class TPelloryHandler;

/// Reads the settings file once, at construction; a missing file reads as empty (every value
/// empty or off).
class TPelloryIniFileReader
{
public:
    explicit TPelloryIniFileReader(const QString& FileName);
    ~TPelloryIniFileReader();
    TPelloryIniFileReader(const TPelloryIniFileReader&) = delete;
    TPelloryIniFileReader& operator=(const TPelloryIniFileReader&) = delete;

    /// [GENERAL] "ReportFileName" and "ReportFileExt" as read.
    const QString& ReportFileName() const noexcept { return m_reportFileName; }
    const QString& ReportFileExt() const noexcept { return m_reportFileExt; }
    /// The handler's full dump path after ApplyToHandler (empty before).
    const QString& wsDumpFileNameFull() const noexcept { return m_dumpFileNameFull; }

    /// Gives the handler the file's settings: name, extension and folder of the dump ("OutputFolder"
    /// 1 the desktop, 2 the program folder, anything else the temporary folder), "DumpFileUnicode"
    /// and the three report options (exactly "1" is on, anything else off), and each of the four
    /// list sections that the file has replaces its list ("REGISTRY KEYS" as they stand, "FILES",
    /// "FOLDERS" and "INI FILES" expanded as the handler's Add* do).
    void ApplyToHandler(TPelloryHandler& handler);

private:
    std::unique_ptr<TIniFileW> m_ini;
    QString m_reportFileName;
    QString m_reportFileExt;
    QString m_dumpFileNameFull;
};

} // namespace cvn
