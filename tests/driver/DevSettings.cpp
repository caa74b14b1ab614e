// cvn-dev ini ... and lang ...: INI files and language files of a machine.
//
//   ini get      --machine DIR FILE SECTION IDENT    the value on one line; exit 1 when missing
//   ini set      --machine DIR FILE SECTION IDENT VALUE
//   ini sections --machine DIR FILE                  one section name per line, as the file holds it
//                                                    (one holding a line break in its escaped form)
//   settings path --machine DIR                      the Windows path of the main settings file
//   lang list    --machine DIR [FOLDER]              "file<TAB>language<TAB>id" per usable file
//   lang text    --machine DIR [--folder FOLDER] [--file NAME] I|M N
//
// FILE and FOLDER are Windows paths of the machine ("C:\ProgramData\Corvenna\CVN.ini") or host
// paths, which are seen through the machine's drives; a bare FILE name ("CVN.ini") is the file of
// that name in the machine's settings folder, the folder of "settings path". The language folder defaults to the
// program folder, the language file to "english.lan"; texts are printed as the window shows them (the program's
// name macros replaced), line breaks as the file has them (CR LF). Exit 0 on success, 2 on bad input, 1 when a file
// cannot be read or written or a value or text is missing; an ini command on a file that cannot be read
// prints the reason on a line after "cannot read FILE" (a file that is itself a symbolic link is neither
// read nor written, and the link and what it leads to stay as they are).

#include "driver/uDevCommand.h"

#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace cvn::dev {

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

/// Why the file could not be read, on a line of its own after the one that says so.
void ErrReason(const TIniFileW& ini)
{
    if (!ini.LoadError().isEmpty())
        Err(ini.LoadError());
}

/// A Windows path as given, or the Windows path of a host path.
QString WinPath(const QString& given)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:(\\\\|$)"));
    if (drive.match(given).hasMatch())
        return given;
    const QString win = HostPathToWinPath(QFileInfo(given).absoluteFilePath());
    if (win.isEmpty())
        throw EDevUsage(QStringLiteral("cannot place %1 on a drive of the machine").arg(given));
    return win;
}

/// The file of an ini command: a bare file name ("CVN.ini") lies in the machine's settings folder,
/// where the program reads its settings (see "settings path"); anything else as `WinPath` places it.
QString IniFilePath(const QString& given)
{
    if (!given.isEmpty() && !given.contains(QLatin1Char('/')) && !given.contains(QLatin1Char('\\')) &&
        !given.contains(QLatin1Char(':')) && given != QStringLiteral(".") && given != QStringLiteral("..")) {
        const QString folder = ExtractFileDirW(GetMainSettingsFileW());
        if (folder.isEmpty())
            throw EDevUsage(QStringLiteral("the machine has no settings folder for %1").arg(given));
        return IncludeTrailingBackslashW(folder) + given;
    }
    return WinPath(given);
}

int IniGet(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() != 3)
        throw EDevUsage(QStringLiteral("ini get takes FILE, SECTION and IDENT"));
    OpenDevMachine(args);
    TIniFileW ini(IniFilePath(args.positional[0]));
    ini.SetUpdateOnDestroy(false);
    ini.EnsureLoaded();
    if (ini.LoadFailed()) {
        Err(QStringLiteral("cannot read %1").arg(ini.FileName()));
        ErrReason(ini);
        return 1;
    }
    if (!ini.ValueExists(args.positional[1], args.positional[2])) {
        Err(QStringLiteral("not found"));
        return 1;
    }
    OutLine(ini.ReadRawString(args.positional[1], args.positional[2]));
    return 0;
}

int IniSet(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() != 4)
        throw EDevUsage(QStringLiteral("ini set takes FILE, SECTION, IDENT and VALUE"));
    if (args.positional[2].isEmpty())
        throw EDevUsage(QStringLiteral("IDENT is empty"));
    OpenDevMachine(args);
    const QString file = IniFilePath(args.positional[0]);
    // As the program does for its settings: the folder is made when missing.
    if (const QString folder = ExtractFileDirW(file); !folder.isEmpty())
        (void)ForceDirectoriesW(folder);
    TIniFileW ini(file);
    ini.SetUpdateOnDestroy(false);
    ini.WriteString(args.positional[1], args.positional[2], args.positional[3]);
    if (!ini.UpdateFile()) {
        Err(ini.LoadFailed() ? QStringLiteral("cannot read %1; it is left as it is").arg(ini.FileName())
                             : QStringLiteral("cannot write %1").arg(ini.FileName()));
        ErrReason(ini);
        return 1;
    }
    return 0;
}

int IniSections(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("ini sections takes FILE"));
    OpenDevMachine(args);
    TIniFileW ini(IniFilePath(args.positional[0]));
    ini.SetUpdateOnDestroy(false);
    const QStringList names = ini.SectionNames();
    if (ini.LoadFailed()) {
        Err(QStringLiteral("cannot read %1").arg(ini.FileName()));
        ErrReason(ini);
        return 1;
    }
    // Each name on one line, as the file holds it: one with a line break in it escaped.
    for (const QString& name : names)
        OutLine(TIniFileW::SectionNameAsWritten(name));
    return 0;
}

int SettingsPath(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("settings path takes no argument"));
    OpenDevMachine(args);
    OutLine(GetMainSettingsFileW());
    return 0;
}

QString LangFolder(const QString& given)
{
    if (!given.isEmpty())
        return WinPath(given);
    const QString folder = HostPathToWinPath(TMachine::ProgramDataFolder());
    if (folder.isEmpty())
        throw EDevUsage(QStringLiteral("the program folder is on no drive of the machine"));
    return folder;
}

int LangList(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() > 1)
        throw EDevUsage(QStringLiteral("lang list takes at most FOLDER"));
    OpenDevMachine(args);
    TLang lang(QStringLiteral("Corvenna"));
    lang.FileExt = QStringLiteral(".lan");
    (void)lang.ListLanguageFiles(LangFolder(args.positional.value(0)));
    for (int i = 0; i < lang.LanguageFiles.GetCount(); ++i)
        OutLine(lang.LanguageFiles.Strings(i) + u'\t' + lang.LanguageNames.Strings(i) + u'\t' +
                lang.LanguageIds.Strings(i));
    return 0;
}

int LangText(const QStringList& argv)
{
    const TDevArgs args =
        ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--folder"), QStringLiteral("--file")}, {});
    if (args.positional.size() != 2)
        throw EDevUsage(QStringLiteral("lang text takes I or M and a number"));
    const QString kind = args.positional[0].toUpper();
    bool ok = false;
    const int n = args.positional[1].toInt(&ok);
    if ((kind != QLatin1String("I") && kind != QLatin1String("M")) || !ok)
        throw EDevUsage(QStringLiteral("lang text takes I or M and a number"));
    OpenDevMachine(args);
    TLang lang(QStringLiteral("Corvenna"));
    lang.FileExt = QStringLiteral(".lan");
    lang.SetPathToLangFiles(LangFolder(args.Option(QStringLiteral("--folder"))));
    lang.LangFile = args.Option(QStringLiteral("--file"), QStringLiteral("english.lan"));
    // The program's names stand where the window shows them.
    lang.AddProgramMacros();
    if (lang.LoadLanguage() != 0) {
        Err(QStringLiteral("no usable language file %1 in %2").arg(lang.LangFile, lang.wsPathToLangFiles()));
        return 1;
    }
    const int count = kind == QLatin1String("I") ? lang.CountI() : lang.CountM();
    if (n < 1 || n > count) {
        Err(QStringLiteral("no text %1%2 (the file has %3)").arg(kind).arg(n).arg(count));
        return 1;
    }
    OutLine(kind == QLatin1String("I") ? lang.GetTextIW(n) : lang.GetTextMW(n));
    return 0;
}

const TDevRegistrar kIniGet(QStringLiteral("ini get"), QStringLiteral("ini get --machine DIR FILE SECTION IDENT"),
                            IniGet);
const TDevRegistrar kIniSet(QStringLiteral("ini set"), QStringLiteral("ini set --machine DIR FILE SECTION IDENT VALUE"),
                            IniSet);
const TDevRegistrar kIniSections(QStringLiteral("ini sections"), QStringLiteral("ini sections --machine DIR FILE"),
                                 IniSections);
const TDevRegistrar kSettingsPath(QStringLiteral("settings path"), QStringLiteral("settings path --machine DIR"),
                                  SettingsPath);
const TDevRegistrar kLangList(QStringLiteral("lang list"), QStringLiteral("lang list --machine DIR [FOLDER]"),
                              LangList);
const TDevRegistrar kLangText(QStringLiteral("lang text"),
                              QStringLiteral("lang text --machine DIR [--folder FOLDER] [--file NAME] I|M N"),
                              LangText);

} // namespace

} // namespace cvn::dev
