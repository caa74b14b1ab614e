#pragma once
// What the system knows about one file: attributes, times, size, short name and the texts and
// numbers of its version resource.

#include "platform/uPeVersion.h"

#include <QString>

#include <cstdint>

namespace cvn {

/// The information of one file, read by ReadFileInfo. Each object is used by one thread.
class TFileInfo
{
public:
    TFileInfo() = default;

    /// Reads the file at the Windows path `path`. False when nothing is found (the properties
    /// other than the name stay as they were). A file without version resource reads true with
    /// every version property empty or 0; version properties of an earlier read never linger.
    [[nodiscard]] bool ReadFileInfo(const QString& path);

    const QString& wsFileName() const { return m_fileName; }
    // The version words all come from the product version, named as the program has always
    // named them: LS/MS of the "file" pair are major/minor, of the "product" pair release/build.
    std::uint16_t wFileVersionMS() const { return m_fileVersionMS; }       ///< minor
    std::uint16_t wFileVersionLS() const { return m_fileVersionLS; }       ///< major
    std::uint16_t wProductVersionMS() const { return m_productVersionMS; } ///< build
    std::uint16_t wProductVersionLS() const { return m_productVersionLS; } ///< release
    const QString& wsProductName() const { return m_productName; }
    bool isHidden() const { return m_hidden; }
    bool isReadOnly() const { return m_readOnly; }

private:
    void ClearVersion();

    QString m_fileName;
    std::uint16_t m_fileVersionMS = 0, m_fileVersionLS = 0, m_productVersionMS = 0, m_productVersionLS = 0;
    QString m_languageInfo, m_langCharSet;
    QString m_companyName, m_fileDescription, m_fileVersion, m_internalName, m_legalCopyright, m_originalFilename,
        m_productName, m_productVersion, m_comments;
    QString m_dosFileName;
    bool m_debugBuild = false, m_preRelease = false, m_privateBuild = false, m_specialBuild = false;
    bool m_directory = false, m_hidden = false, m_systemFile = false, m_archive = false, m_compressed = false,
         m_readOnly = false;
    double m_creationTime = 0, m_lastAccessedTime = 0, m_lastWrittenTime = 0;
    std::int32_t m_fileSize = 0;
    TVsFixedFileInfo m_fixed;
};

/// The four numbers of a file's product version (major, minor, release, build). False when no
/// file (other than a folder) matches the path; all four 0 for a file without version resource.
[[nodiscard]] bool GetFileVersionW(const QString& path, std::uint16_t& major, std::uint16_t& minor,
                                   std::uint16_t& release, std::uint16_t& build);
/// The same four numbers as decimal texts; all four empty when GetFileVersionW fails.
[[nodiscard]] bool GetFileVersionStrW(const QString& path, QString& major, QString& minor, QString& release,
                                      QString& build);
/// True when a search on the path finds an entry that is not a folder.
[[nodiscard]] bool FileExistsNotDirW(const QString& path);

} // namespace cvn
