// The search page's guard before a fix: a match in a key path is corrected by deleting the key
// with everything below it, so those deletions are listed per root with the number of keys and
// values they take, and asked for a second time; root keys and the keys right below them are
// never deleted this way.

#include "pages/uRegSearch.h"

#include "engine/uEntries.h"
#include "engine/uRegFixClass.h"
#include "engine/uSearchFixGuard.h"
#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uWinReg.h"

#include <QLineEdit>
#include <QMap>

namespace cvn {

std::vector<const TEntry*> CheckedKeyTreeDeletions(const TRegFixClass& Engine)
{
    std::vector<const TEntry*> out;
    const TEntries* list = Engine.EntryList(TEntryType::etSrchMatch);
    if (!list)
        return out;
    for (void* p : *list) {
        const auto* e = static_cast<const TEntry*>(p);
        const TCorrection* c = GetEntrySelectedCorrection(e);
        if (e->Checked && c && c->Action == TCorrectionAction::caDelete &&
            c->Kind == TCorrectionTypeDescr::tcsDeleteAllSubkeys)
            out.push_back(e);
    }
    return out;
}

bool TCVN_RegSearch::ConfirmCorrection()
{
    TTraceScope trace("TCVN_RegSearch.ConfirmCorrection");
    TCvnServices& services = Services();
    TRegFixClass* engine = Engine();
    if (!engine)
        return false;
    const std::vector<const TEntry*> trees = CheckedKeyTreeDeletions(*engine);
    if (trees.empty())
        return true;
    QStringList refused;
    struct TRootCount
    {
        std::int64_t Keys = 0, Values = 0;
    };
    QMap<QString, TRootCount> perRoot;
    for (const TEntry* e : trees) {
        const QString root = RootKeyToNameW(e->RootKey);
        if (IsProtectedKeyTree(e->RootKey, e->KeyPath)) {
            refused << (e->KeyPath.isEmpty() ? root : root + QLatin1Char('\\') + e->KeyPath);
            continue;
        }
        TRootCount& c = perRoot[root];
        CountKeyTree(e->RootKey, e->KeyPath, c.Keys, c.Values);
    }
    if (!refused.isEmpty()) {
        procagent_MsgDlg(services,
                         RF_TextM(services, 1004) + QStringLiteral("\r\n\r\n") + refused.join(QStringLiteral("\r\n")),
                         MB_ICONERROR, 0);
        return false;
    }
    QStringList lines;
    // Each count reads in the singular for one ("1 key and 3 values"); a language file without
    // those texts gives the counts as before.
    const TLang& lang = RF_Lang(services);
    const bool countWords = lang.CountM() >= 1116 && !lang.GetTextMW(1116).isEmpty();
    for (auto it = perRoot.cbegin(); it != perRoot.cend(); ++it) {
        const std::int64_t keys = it.value().Keys;
        const std::int64_t values = it.value().Values;
        lines << (countWords
                      ? RF_FormatCounts(RF_TextM(services, 1116),
                                        {it.key(), RF_FormatCounts(RF_CountTextM(services, keys, 1109, 1110), {keys}),
                                         RF_FormatCounts(RF_CountTextM(services, values, 1111, 1112), {values})})
                      : RF_FormatCounts(RF_TextM(services, 1006), {it.key(), keys, values}));
    }
    return procagent_MsgDlg(services,
                            RF_TextM(services, 1005) + QStringLiteral("\r\n\r\n") + lines.join(QStringLiteral("\r\n")),
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, 0) == IDYES;
}

bool TCVN_RegSearch::DoAll(std::uint8_t Pass, bool StepProgress)
{
    TTraceScope trace("TCVN_RegSearch.DoAll");
    TRegFixClass* engine = Engine();
    if (!engine)
        return false;
    TFixRequest request;
    BindCorrectionHooks(request.Hooks);
    if (engine->NeedBackup) {
        QString file = EditUndoFile->text().trimmed();
        if (!file.isEmpty() && !ExtractFileNameW(file).contains(QLatin1Char('.')))
            file += QStringLiteral(".reg");
        // A folder named from a current folder ("C:new") is the whole folder the file calls take it for.
        if (const QString folder = ExtractFileDirW(file); !folder.isEmpty())
            file = PathJoinW(WholeFolderPath(folder), ExtractFileNameW(file));
        // A pass on its own never replaces an undo file: its lines are added to it (or put
        // beside a file of the other flavour).
        request.UndoFile = file.isEmpty() ? QString() : UndoMergeTarget(file);
        request.OverwriteUndoFile = false;
    }
    return DoAllPass(*engine, Pass, StepProgress, request);
}

} // namespace cvn
