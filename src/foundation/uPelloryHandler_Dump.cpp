// The bug-report half of the trace handler: the dump file, the exception text, the trace block and
// the message that tells the user where the dump is.

#include "foundation/uPelloryHandler.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "platform/uCvnException.h"
#include "platform/uSpecialFolders.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace cvn {

namespace {

/// The box's window title: the first line of the caption that says something (the caption also heads
/// the report, where it may run over several lines and end in a row of "="), else the program's name.
QString BoxTitle(const QString& caption)
{
    // Collects characters until a control character or a line or paragraph separator ends the
    // line, then returns that line trimmed if it holds a letter or digit. The appended '\n' makes
    // the caption's last line end too. Example: "\n=====\nMy App crashed" skips the empty line and
    // the "=====" line and gives "My App crashed". A caption with no such line, including an empty
    // one, gives the application name.
    QString line;
    const auto says = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    for (const QChar c : caption + QLatin1Char('\n')) {
        const QChar::Category category = c.category();
        if (c.unicode() >= 0x20 && category != QChar::Other_Control && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph) {
            line += c;
            continue;
        }
        if (says(line))
            return line.trimmed();
        line.clear();
    }
    return QCoreApplication::applicationName();
}

// Pairs a special-folder name that a report path may begin with and the id
// GetSpecialFolderNoSlashW is asked for.
struct TCsidlName
{
    const char* name;
    int csidl;
};

// The special-folder names a report path may begin with.
constexpr TCsidlName kCsidlNames[] = {
    {"CSIDL_ADMINTOOLS", CSIDL_ADMINTOOLS},
    {"CSIDL_ALTSTARTUP", CSIDL_ALTSTARTUP},
    {"CSIDL_APPDATA", CSIDL_APPDATA},
    {"CSIDL_BITBUCKET", CSIDL_BITBUCKET},
    {"CSIDL_CDBURN_AREA", CSIDL_CDBURN_AREA},
    {"CSIDL_COMMON_ADMINTOOLS", CSIDL_COMMON_ADMINTOOLS},
    {"CSIDL_COMMON_ALTSTARTUP", CSIDL_COMMON_ALTSTARTUP},
    {"CSIDL_COMMON_APPDATA", CSIDL_COMMON_APPDATA},
    {"CSIDL_COMMON_DESKTOPDIRECTORY", CSIDL_COMMON_DESKTOPDIRECTORY},
    {"CSIDL_COMMON_DOCUMENTS", CSIDL_COMMON_DOCUMENTS},
    {"CSIDL_COMMON_FAVORITES", CSIDL_COMMON_FAVORITES},
    {"CSIDL_COMMON_MUSIC", CSIDL_COMMON_MUSIC},
    {"CSIDL_COMMON_PICTURES", CSIDL_COMMON_PICTURES},
    {"CSIDL_COMMON_PROGRAMS", CSIDL_COMMON_PROGRAMS},
    {"CSIDL_COMMON_STARTMENU", CSIDL_COMMON_STARTMENU},
    {"CSIDL_COMMON_STARTUP", CSIDL_COMMON_STARTUP},
    {"CSIDL_COMMON_TEMPLATES", CSIDL_COMMON_TEMPLATES},
    {"CSIDL_COMMON_VIDEO", CSIDL_COMMON_VIDEO},
    {"CSIDL_CONTROLS", CSIDL_CONTROLS},
    {"CSIDL_COOKIES", CSIDL_COOKIES},
    {"CSIDL_DESKTOP", CSIDL_DESKTOP},
    {"CSIDL_DESKTOPDIRECTORY", CSIDL_DESKTOPDIRECTORY},
    {"CSIDL_DRIVES", CSIDL_DRIVES},
    {"CSIDL_FAVORITES", CSIDL_FAVORITES},
    {"CSIDL_FONTS", CSIDL_FONTS},
    {"CSIDL_HISTORY", CSIDL_HISTORY},
    {"CSIDL_INTERNET", CSIDL_INTERNET},
    {"CSIDL_INTERNET_CACHE", CSIDL_INTERNET_CACHE},
    {"CSIDL_LOCAL_APPDATA", CSIDL_LOCAL_APPDATA},
    {"CSIDL_MYDOCUMENTS", CSIDL_MYDOCUMENTS},
    {"CSIDL_MYMUSIC", CSIDL_MYMUSIC},
    {"CSIDL_MYPICTURES", CSIDL_MYPICTURES},
    {"CSIDL_MYVIDEO", CSIDL_MYVIDEO},
    {"CSIDL_NETHOOD", CSIDL_NETHOOD},
    {"CSIDL_NETWORK", CSIDL_NETWORK},
    {"CSIDL_PERSONAL", CSIDL_PERSONAL},
    {"CSIDL_PRINTERS", CSIDL_PRINTERS},
    {"CSIDL_PRINTHOOD", CSIDL_PRINTHOOD},
    {"CSIDL_PROFILE", CSIDL_PROFILE},
    {"CSIDL_PROFILES", CSIDL_PROFILES},
    {"CSIDL_PROGRAM_FILES", CSIDL_PROGRAM_FILES},
    {"CSIDL_PROGRAM_FILES_COMMON", CSIDL_PROGRAM_FILES_COMMON},
    {"CSIDL_PROGRAMS", CSIDL_PROGRAMS},
    {"CSIDL_RECENT", CSIDL_RECENT},
    {"CSIDL_SENDTO", CSIDL_SENDTO},
    {"CSIDL_STARTMENU", CSIDL_STARTMENU},
    {"CSIDL_STARTUP", CSIDL_STARTUP},
    {"CSIDL_SYSTEM", CSIDL_SYSTEM},
    {"CSIDL_TEMPLATES", CSIDL_TEMPLATES},
    {"CSIDL_WINDOWS", CSIDL_WINDOWS},
};

// The line break written into the dump and the box text; the trace block's markers stand on lines
// of their own.
const QString CRLF = QString::fromUtf16(CrLfW);
const QString kTraceBegin = QStringLiteral("---------------TRACE----------------");
const QString kTraceEnd = QStringLiteral("-------------END TRACE--------------");

// Returns the readable name of an exception's dynamic type. The buffer from __cxa_demangle is
// released with std::free by the unique_ptr. On any nonzero status the raw type name is returned.
QString Demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(type.name());
}

} // namespace

// --- The dump file's name -----------------------------------------------------------------------

void TPelloryHandler::UpdateFullName()
{
    // Plain concatenation, so the folder must already end in a backslash; SetwsDumpFilePath and
    // SetSaveDumpPathTo add it. Example: "C:\Tmp\" + "dump" + ".txt" gives "C:\Tmp\dump.txt".
    m_dumpFileNameFull = m_dumpFilePath + m_dumpFileName + m_dumpFileExt;
}

void TPelloryHandler::SetwsDumpFileName(const QString& value)
{
    // Any folder in the value is dropped, so the folder comes only from the path setters.
    m_dumpFileName = ExtractFileNameW(value);
    UpdateFullName();
}

void TPelloryHandler::SetwsDumpFilePath(const QString& value)
{
    // An empty value keeps the previous folder and leaves the full name unchanged.
    if (value.isEmpty())
        return;
    m_dumpFilePath = IncludeTrailingBackslashW(value);
    UpdateFullName();
}

void TPelloryHandler::SetwsDumpFileExt(const QString& value)
{
    // Example: "log" becomes ".log", ".txt" stays as it is, and a one-character value such as "x"
    // is kept unchanged.
    m_dumpFileExt = value.size() >= 2 && !value.startsWith(QLatin1Char('.')) ? QLatin1Char('.') + value : value;
    UpdateFullName();
}

void TPelloryHandler::SetSaveDumpPathTo(std::uint8_t value)
{
    // The value is stored even when it is not 1 to 3. The default branch then keeps the current
    // folder.
    m_saveDumpPathTo = value;
    QString folder;
    switch (value) {
    case 1:
        folder = GetDesktopDirNoSlashW();
        break;
    case 2:
        folder = GetExeDirW();
        break;
    case 3:
        folder = GetTempDirW();
        break;
    default:
        folder = m_dumpFilePath;
        break;
    }
    // A machine without that folder (no desktop) still gets its dump: in the temporary folder.
    if (folder.isEmpty())
        folder = GetTempDirW();
    // Stays false only when the chosen folder and the temporary folder are both empty; the old
    // folder is kept then.
    if (!folder.isEmpty())
        m_dumpFilePath = IncludeTrailingBackslashW(folder);
    UpdateFullName();
}

void TPelloryHandler::SetDefaultDumpFile()
{
    // Name and extension are set before the folder. Each setter recomputes the full name, so the
    // last call leaves it complete.
    SetwsDumpFileName(QStringLiteral("debug"));
    SetwsDumpFileExt(QStringLiteral(".txt"));
    SetSaveDumpPathTo(1);
}

void TPelloryHandler::ApplyInitDefaults()
{
    // Turns on every optional part of the report and a UTF-16 dump. These take effect only for a
    // dump file that does not exist yet.
    bCreateReport = true;
    bEnumVisibleWindows = true;
    bEnumProcesses = true;
    bEnumProcessModules = true;
    bDumpFileUnicode = true;
    SetwsDumpFileName(QStringLiteral("dump"));
    SetwsDumpFileExt(QStringLiteral(".txt"));
    SetSaveDumpPathTo(2);
    // Lists the program folder in the report's [Folders] section, with a trailing backslash.
    AddFolder(GetExeDirW());
}

// --- The lists of the report --------------------------------------------------------------------

QString TPelloryHandler::ExpandReportPath(const QString& text) const
{
    QString result = text;
    // Only texts beginning with "CSIDL_" (ASCII, any case) are matched against the table. The
    // longest prefix wins. Example: "CSIDL_DESKTOPDIRECTORY\x" also begins with "CSIDL_DESKTOP",
    // but the longer name is chosen.
    if (UpperCaseAsciiW(text).startsWith(QStringLiteral("CSIDL_"))) {
        const QString upper = UpperCaseAsciiW(text);
        const TCsidlName* best = nullptr;
        for (const TCsidlName& entry : kCsidlNames) {
            const QString name = QLatin1String(entry.name);
            if (upper.startsWith(name) && (!best || name.size() > qsizetype(std::strlen(best->name))))
                best = &entry;
        }
        if (best)
            result = GetSpecialFolderNoSlashW(best->csidl) + text.mid(qsizetype(std::strlen(best->name)));
    }
    return ExpandEnvStrW(result);
}

namespace {

// Looks the entry up ignoring case, adds it only if it is absent, and looks again. Adding a
// duplicate therefore still returns true, and only an empty entry returns false.
bool AddUnique(TWStrList& list, const QString& entry)
{
    if (entry.isEmpty())
        return false;
    if (list.IndexOfText(entry) < 0)
        list.Add(entry);
    return list.IndexOfText(entry) >= 0;
}

} // namespace

bool TPelloryHandler::AddFolder(const QString& text)
{
    const QString expanded = ExpandReportPath(text);
    // An empty expansion is rejected before the backslash is added; otherwise a lone backslash
    // would be listed.
    return !expanded.isEmpty() && AddUnique(Folders, IncludeTrailingBackslashW(expanded));
}

bool TPelloryHandler::AddFile(const QString& text)
{
    return AddUnique(Files, ExpandReportPath(text));
}

bool TPelloryHandler::AddIniFile(const QString& text)
{
    return AddUnique(IniFiles, ExpandReportPath(text));
}

// --- Writing the dump ---------------------------------------------------------------------------

bool TPelloryHandler::AppendText(const QString& text)
{
    // An empty text succeeds without touching the file.
    if (text.isEmpty())
        return true;
    // In UTF-16 mode the string's code units are written raw, two bytes each, with no byte-order
    // mark. The mark is written once by PrepareDumpFile.
    const QByteArray bytes =
        bDumpFileUnicode ? QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) : WideToUTF8(text);
    return AppendBufferToFileW(bytes.constData(), bytes.size(), m_dumpFileNameFull);
}

bool TPelloryHandler::PrepareDumpFile()
{
    // Without a configured dump the defaults apply: "debug.txt" on the desktop.
    if (m_dumpFileNameFull.isEmpty())
        SetDefaultDumpFile();
    // An existing dump is appended to. A line break separates the new content from the earlier
    // report.
    if (FileExistsW(m_dumpFileNameFull)) {
        // The file keeps the encoding it was begun in, whatever the settings say now.
        bDumpFileUnicode = DetectTextFileTypeW(m_dumpFileNameFull) == TTextFileType::ftUnicode_le;
        return AppendText(CRLF);
    }
    // Settings that name no file leave only the folder: the dump gets the default name there.
    if (m_dumpFileName.isEmpty() && m_dumpFileExt.isEmpty()) {
        m_dumpFileName = QStringLiteral("debug");
        m_dumpFileExt = QStringLiteral(".txt");
        UpdateFullName();
        if (FileExistsW(m_dumpFileNameFull)) {
            bDumpFileUnicode = DetectTextFileTypeW(m_dumpFileNameFull) == TTextFileType::ftUnicode_le;
            return AppendText(CRLF);
        }
    }
    const QString folder = ExtractFilePathW(m_dumpFileNameFull);
    // Creates missing folders and checks that the folder can be written. CREATE_NEW then makes the
    // file hold only the byte-order mark of the chosen encoding.
    if (!folder.isEmpty() && ForceDirectoriesW(folder) && IsFolderWritableW(folder)) {
        static const char utf16Mark[] = {char(0xFF), char(0xFE)};
        static const char utf8Mark[] = {char(0xEF), char(0xBB), char(0xBF)};
        if (bDumpFileUnicode ? WriteBufferToFileW(CREATE_NEW, utf16Mark, 2, m_dumpFileNameFull)
                             : WriteBufferToFileW(CREATE_NEW, utf8Mark, 3, m_dumpFileNameFull))
            return true;
    }
    // Reached when there is no folder, the folder cannot be made or written, or the file cannot be
    // created.
    MsgBoxW(m_ownerWnd, QStringLiteral("Cannot create file: \"%1\"").arg(m_dumpFileNameFull),
            QStringLiteral("PelloryHandler"), MB_ICONERROR);
    return false;
}

QString TPelloryHandler::ExceptionText(const std::exception* exception)
{
    // Example: std::out_of_range gives "std::exception => std::logic_error => std::out_of_range
    // <message>".
    if (!exception)
        return QStringLiteral("n/a");
    // The class chain from the root down: the bases the program's exceptions may have, then the
    // exception's own class.
    QStringList chain{QStringLiteral("std::exception")};
    if (dynamic_cast<const std::logic_error*>(exception))
        chain << QStringLiteral("std::logic_error");
    if (dynamic_cast<const std::runtime_error*>(exception))
        chain << QStringLiteral("std::runtime_error");
    if (dynamic_cast<const std::bad_alloc*>(exception))
        chain << QStringLiteral("std::bad_alloc");
    if (dynamic_cast<const ECvnException*>(exception))
        chain << QStringLiteral("cvn::ECvnException");
    const QString own = Demangled(typeid(*exception));
    // Keeps the own class from appearing twice when it is one of the listed bases itself, e.g. a
    // plain std::runtime_error.
    if (chain.constLast() != own)
        chain << own;
    const auto* cvnException = dynamic_cast<const ECvnException*>(exception);
    // ECvnException supplies its own Message(); any other exception's what() is read as UTF-8.
    const QString message = cvnException ? cvnException->Message() : QString::fromUtf8(exception->what());
    return chain.join(QStringLiteral(" => ")) + QStringLiteral("  ") + message;
}

void TPelloryHandler::WriteTraceBlock()
{
    // Calls PrepareDumpFile again. When HandleException has already prepared the file, it exists
    // now, so this appends a line break before the block.
    if (!PrepareDumpFile())
        return;
    QString block = kTraceBegin + CRLF;
    // The ring's text is copied under the handler's lock. A note follows it when tracing is off at
    // this moment.
    if (bSaveCodeTraceOnException()) {
        block += QString::fromUtf8(GetTraceText());
        if (!bLogTrace())
            block += QStringLiteral("*** Log trace is disabled") + CRLF;
    } else {
        block += QStringLiteral("*** Save log trace = false");
    }
    block += kTraceEnd;
    AppendText(block);
}

void TPelloryHandler::HandleException(const void* /*sender*/, const std::exception* exception)
{
    // Nothing is written and no box is shown when catching is off or the dump cannot be prepared.
    if (!bCatchExceptions || !PrepareDumpFile())
        return;
    // The message text goes into the dump only while tracing is off.
    if (!bLogTrace())
        AppendText(CRLF + wsMessageText + CRLF + CRLF);
    if (bCreateReport)
        WriteSystemReport(ExceptionText(exception));
    WriteTraceBlock();

    // With icon type 0 the dump is still written, but the user is not told.
    if (MsgIconType == 0)
        return;
    // An icon type above 4 keeps MB_OK without an icon.
    std::uint32_t flags = MB_OK;
    switch (MsgIconType) {
    case 1:
        flags = MB_ICONERROR;
        break;
    case 2:
        flags = MB_ICONWARNING;
        break;
    case 3:
        flags = MB_ICONINFORMATION;
        break;
    case 4:
        flags = MB_ICONQUESTION;
        break;
    default:
        break;
    }
    // Yes/No buttons appear only when a Yes handler exists and asking is enabled; otherwise the
    // box shows OK.
    if (OnYes && bAskOpenDump)
        flags |= MB_YESNO;
    if (OnHelp)
        flags |= MB_HELP;
    // The user is always told where the dump is, whatever the trace settings.
    const QString note = QStringLiteral("Dump file is created: \"%1\"").arg(m_dumpFileNameFull);
    // Box text: the exception's message and a blank line when there is an exception, then the dump
    // note, then the message text after a blank line when it is set.
    QString text;
    if (exception) {
        const auto* cvnException = dynamic_cast<const ECvnException*>(exception);
        text = (cvnException ? cvnException->Message() : QString::fromUtf8(exception->what())) + CRLF + CRLF;
    }
    text += note;
    if (!wsMessageText.isEmpty())
        text += CRLF + CRLF + wsMessageText;
    TMsgBoxHelpCallback help;
    if (OnHelp)
        help = [this](const THelpInfo&) { OnHelp(*this); };
    // Only OK and Yes answers reach a handler. No, closing the box and any other result do
    // nothing.
    switch (MsgBoxIndirectW(m_ownerWnd, text, BoxTitle(wsCaption), flags, 0, help)) {
    case IDOK:
        if (OnOk)
            OnOk(*this);
        break;
    case IDYES:
        if (OnYes)
            OnYes(*this);
        break;
    default:
        break;
    }
}

// --- The application's catcher ------------------------------------------------------------------

void HandleApplicationException(std::exception_ptr exception)
{
    // Nothing happens before InitTraceHandler, after FreeTraceHandler, or for a null exception
    // pointer.
    TPelloryHandler* handler = TraceHandler();
    if (!handler || !exception)
        return;
    try {
        // Rethrowing recovers the exception's type. Anything that is no std::exception is wrapped
        // in a local ECvnException that lives only for this call.
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        handler->HandleException(nullptr, &e);
    } catch (...) {
        const ECvnException unknown(QStringLiteral("An exception that is no standard exception"));
        handler->HandleException(nullptr, &unknown);
    }
}

void RunGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        // Catches everything, so no exception escapes fn.
        HandleApplicationException(std::current_exception());
    }
}

} // namespace cvn
