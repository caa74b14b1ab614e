// cvn-dev env / osinfo: the machine's environment and the facts the program gathers at start-up.
//
//   env expand --machine DIR TEXT   the text with the machine's %NAME% references expanded
//   osinfo --machine DIR            one fact per line, name<TAB>value, then the special folders

#include "driver/uDevCommand.h"

#include "foundation/uFolders.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSysTools.h"
#include "platform/uEnvironment.h"
#include "platform/uSpecialFolders.h"

namespace cvn::dev {

namespace {

// Names a version id by using its numeric value as an index into the table, so the table's order
// must follow the enum's; any value past the end prints as wvUnknown.
QString EnumeratorName(TWinVersionId id)
{
    static const char* const names[] = {
        "wvUnknown", "wvNT4",    "wv98", "wvME", "wv2000", "wvXP", "wvXPPro64", "wv2003",   "wv2003R2", "wvVista",
        "wv2008",    "wv2008R2", "wv7",  "wv8",  "wv2012", "wv81", "wv2012R2",  "wv10Beta", "wv10"};
    const auto index = std::size_t(id);
    return index < std::size(names) ? QString::fromLatin1(names[index]) : QStringLiteral("wvUnknown");
}

// One output line, with the name and the value separated by a tab.
void Fact(const QString& name, const QString& value)
{
    OutLine(name + QLatin1Char('\t') + value);
}

QString Bool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Opens the machine before expanding, so the %NAME% references resolve against that machine's
// variables.
int EnvExpand(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    // Exactly one text is accepted; unquoted blanks would split it into several arguments.
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("env expand takes one TEXT (quote it when it holds blanks)"));
    OpenDevMachine(args);
    OutLine(ExpandEnvStrW(args.positional.first()));
    return 0;
}

// Takes only --machine; any positional argument is a usage error.
int OsInfo(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("osinfo takes no arguments besides --machine DIR"));
    OpenDevMachine(args);

    Fact(QStringLiteral("WinVersionName"), GetWinVersionNameW());
    Fact(QStringLiteral("WinVersionId"), EnumeratorName(WinVersionId));
    Fact(QStringLiteral("WinVersion"),
         QStringLiteral("%1.%2.%3").arg(WinMajorVersion).arg(WinMinorVersion).arg(WinBuildNumber));
    Fact(QStringLiteral("WinPlatformId"), QString::number(WinPlatformId));
    Fact(QStringLiteral("WinProductType"), QString::number(WinProductType));
    Fact(QStringLiteral("ServicePack"), QString::fromLatin1(GetServicePackTextA()));
    Fact(QStringLiteral("ProcessorCount"), QString::number(ProcessorCount));
    Fact(QStringLiteral("ProcessorArchitecture"), QString::number(ProcessorArchitecture));
    Fact(QStringLiteral("RunsUnderWow64"), Bool(RunsUnderWow64));
    Fact(QStringLiteral("UserIsAdmin"), Bool(UserIsAdmin));
    Fact(QStringLiteral("UserName"), MachineUserName());
    Fact(QStringLiteral("ComputerName"), MachineComputerName());
    // Eight hex digits, zero-padded and upper-cased: a serial of 0x1a2b prints as 00001A2B.
    Fact(QStringLiteral("VolumeSerialC"),
         QStringLiteral("%1").arg(GetVolumeSerialC(), 8, 16, QLatin1Char('0')).toUpper());
    // Total and available physical memory are printed as plain numbers.
    const TMemoryStatus memory = QueryHostMemoryStatus();
    Fact(QStringLiteral("MemoryTotal"), QString::number(memory.totalPhys));
    Fact(QStringLiteral("MemoryAvailable"), QString::number(memory.availPhys));

    Fact(QStringLiteral("WindowsFolder"), GetWindowsDirW());
    Fact(QStringLiteral("SystemFolder"), GetSystemDirW());
    Fact(QStringLiteral("TempFolder"), GetTempDirW());
    // When the common application data folder is unknown, the fact is printed empty rather than as
    // the bare subfolder name.
    const QString commonAppData = MachineSpecialFolder(CSIDL_COMMON_APPDATA);
    Fact(QStringLiteral("SettingsFolder"),
         commonAppData.isEmpty() ? QString() : commonAppData + QStringLiteral("\\Corvenna"));
    // Every special folder the machine defines, whether or not it exists yet.
    for (int csidl : KnownSpecialFolders())
        Fact(SpecialFolderConstantName(csidl), MachineSpecialFolder(csidl));
    return 0;
}

// Each registrar pairs the command's words with its usage line and its handler.
const TDevRegistrar kEnvExpand(QStringLiteral("env expand"), QStringLiteral("env expand --machine DIR TEXT"),
                               EnvExpand);
const TDevRegistrar kOsInfo(QStringLiteral("osinfo"), QStringLiteral("osinfo --machine DIR"), OsInfo);

} // namespace

} // namespace cvn::dev
