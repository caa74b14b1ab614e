// The undo file of a fix: written at its final path, then read back and compared with what was
// written, before the fix may change anything.

#include "engine/uRegFixClass.h"

#include "engine/uEntries.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uRegTreeLib.h"

namespace cvn {

bool WriteUndoFileReadBack(const TWStrList& Lines, const QString& FileName, bool Overwrite, QString* Error)
{
    QString why;
    if (!WriteBackupList(&Lines, FileName, Overwrite, true, std::uint8_t(TRegFileType::rftRegEdit5), &why)) {
        if (Error)
            *Error = why;
        return false;
    }
    // Read back what is now at the final path: it must parse and start with the new lines.
    TWStrList back;
    if (!back.LoadFromFile(FileName)) {
        if (Error)
            *Error = QStringLiteral("the undo file cannot be read back");
        return false;
    }
    TRegKeyTree tree;
    if (!tree.ParseText(back.Text(), &why)) {
        if (Error)
            *Error = QStringLiteral("the undo file read back does not parse: %1").arg(why);
        return false;
    }
    int last = Lines.GetCount();
    while (last > 0 && Lines.Strings(last - 1).trimmed().isEmpty())
        --last;
    // Older-format lines are written anew as version 5.00 text: then their items must all be there.
    if (last > 0 && Lines.Strings(0) != QStringLiteral("Windows Registry Editor Version 5.00")) {
        TRegKeyTree wanted;
        if (!wanted.ParseText(Lines.Text(), &why) || tree.ItemsInOrder().size() < wanted.ItemsInOrder().size()) {
            if (Error)
                *Error = QStringLiteral("the undo file read back lacks lines that were written");
            return false;
        }
        return true;
    }
    int b = 0;
    for (int i = 0; i < last; ++i, ++b) {
        if (b >= back.GetCount() || back.Strings(b) != Lines.Strings(i)) {
            if (Error)
                *Error = QStringLiteral("the undo file read back differs from what was written at line %1").arg(b + 1);
            return false;
        }
    }
    return true;
}

} // namespace cvn
