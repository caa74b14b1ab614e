/*
 * Adds one line to a section of wininit.ini in the Windows folder. It reads the whole file as
 * 8-bit text and splits it into lines. It then finds or appends the section, places the line, and
 * writes every line back with CRLF endings.
 */
#include "foundation/uWinInit.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uStrTools.h"
#include "platform/uWinFiles.h"

#include <QList>

namespace cvn {

bool AddToWinInit(const QByteArray& sectionName, const QByteArray& line)
{
    const QString path = AnsiToWide(GetWindowsDirBufA()) + QStringLiteral("\\wininit.ini");
    QList<QByteArray> lines;
    const DWORD attrs = GetFileAttributesW(path);
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        // The attributes are reset to normal before reading, so a read-only file can still be
        // rewritten.
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        QByteArray text;
        if (!LoadAnsiFileW(path, text))
            return false; // never write over a file that could not be read
        // One final line break is dropped, so "a\r\nb\r\n" splits into two lines rather than
        // three, and an empty file gives no lines.
        if (text.endsWith("\r\n"))
            text.chop(2);
        else if (text.endsWith('\n'))
            text.chop(1);
        if (!text.isEmpty())
            for (QByteArray l : text.split('\n')) {
                if (l.endsWith('\r'))
                    l.chop(1);
                lines << l;
            }
    }
    const QByteArray header = '[' + sectionName + ']';
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (EqualTextA(lines[i], header)) {
            at = i;
            break;
        }
    if (at < 0) {
        // A new section starts after an empty line, even when the file was missing.
        lines << QByteArray() << header;
        lines << line;
    } else {
        // After the section's last line that is not empty, before the next section.
        qsizetype insert = at + 1;
        // Example: lines "[R]", "a=b", "", "[X]" give at 0 and insert 2, so the new line follows
        // "a=b" and precedes the blank.
        for (qsizetype i = at + 1; i < lines.size() && !lines[i].trimmed().startsWith('['); ++i)
            if (!lines[i].trimmed().isEmpty())
                insert = i + 1;
        lines.insert(insert, line);
    }
    QByteArray text;
    for (const QByteArray& l : lines)
        text += l + "\r\n";
    if (!SaveAnsiStringToFileW(text, path))
        return false;
    // Success also requires the file to exist after the save.
    return FileExistsW(path);
}

} // namespace cvn
