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
    /// Language and code page of the first translation, eight upper-case hex digits.
    const QString& wsLanguageInfo() const { return m_languageInfo; }
    /// The language alone, four upper-case hex digits.
    const QString& wsLangCharSet() const { return m_langCharSet; }
    const QString& wsCompanyName() const { return m_companyName; }
    const QString& wsFileDescription() const { return m_fileDescription; }
    const QString& wsFileVersion() const { return m_fileVersion; }
    const QString& wsInternalName() const { return m_internalName; }
    const QString& wsProductName() const { return m_productName; }
    const QString& wsProductVersion() const { return m_productVersion; }
    const QString& wsComments() const { return m_comments; }
    /// The 8.3 name; empty when the name is a valid 8.3 name itself.
    const QString& wsDosFileName() const { return m_dosFileName; }
    bool isDebugBuild() const { return m_debugBuild; }
    bool isPreRelease() const { return m_preRelease; }
    bool isPrivateBuild() const { return m_privateBuild; }
    bool isSpecialBuild() const { return m_specialBuild; }
    bool isDirectory() const { return m_directory; }
    bool isHidden() const { return m_hidden; }
    bool isArchive() const { return m_archive; }
    bool isReadOnly() const { return m_readOnly; }
    double dtLastWrittenTime() const { return m_lastWrittenTime; }
    /// The size; files of 2 GiB and more give 0x7FFFFFFF (the largest size it holds), never a
    /// negative or wrapped number.
    std::int32_t iFileSize() const { return m_fileSize; }
    /// The fixed record of the version resource (zero when the file has none).
    const TVsFixedFileInfo& FixedFileInfo() const { return m_fixed; }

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
/// The same numbers as decimal texts; all four empty when GetFileVersionW fails.
bool GetFileVersionStrW(const QString& path, QString& major, QString& minor, QString& release, QString& build);
/// True when a search on the path finds an entry that is not a folder.
[[nodiscard]] bool FileExistsNotDirW(const QString& path);

} // namespace cvn
