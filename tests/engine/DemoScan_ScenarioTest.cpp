// The demo machine's manifest against the analyzers: every category finds exactly the `broken` rows
// of its own category on a copy of samples/machine, and none of its `valid` rows.

#include "engine/analyz_reg3.h"

#include "engine/uFilePathCheckW.h"
#include "engine/uStartup.h"
#include "foundation/uOSInfo.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uDemoManifest.h"
#include "support/uTempMachine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace cvn;
using enum TErrorType;

namespace {

/// A finding as the manifest names it: the key, and the value name ("@" for the default value,
/// empty when the finding is about the key itself).
QString ManifestForm(TClassScanReg* w)
{
    const TAnalyzerReport* r = AnalyzerReport(w);
    QString value = w->wsRegValueName;
    const bool keyFinding = r && (r->ErrorSet.Has(itInvalidKeyName) || r->ErrorSet.Has(itAppPathDefaultEmpty));
    if (value.isEmpty() && !keyFinding)
        value = QStringLiteral("@");
    return w->wsRegRootKey + QLatin1Char('\\') + w->wsRegPath + QLatin1Char('\t') + value;
}

class DemoManifestTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString copy = m_dir.path() + QStringLiteral("/machine");
        ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(copy));
        m_startup = test::OpenMachineFolder(copy);
        FillEnvVarTable();
    }
    void TearDown() override { m_startup.reset(); }

    std::unique_ptr<TStartup> m_startup;

    QTemporaryDir m_dir;
};

TEST_P(DemoManifestTest, FindsExactlyTheBrokenRows)
{
    const QString prefix = QString::fromLatin1(GetParam());
    TEntryType category;
    ASSERT_TRUE(CategoryFromPrefix(prefix, category));
    const std::vector<test::TManifestRow> manifest = test::ReadDemoManifest();
    ASSERT_FALSE(manifest.empty());

    QStringList broken;
    QStringList valid;
    for (const test::TManifestRow& row : manifest) {
        if (row.category != prefix)
            continue;
        (row.kind == QStringLiteral("broken") ? broken : valid) << row.key + QLatin1Char('\t') + row.value;
    }
    broken.sort();
    EXPECT_FALSE(broken.isEmpty());

    auto walker = NewCategoryAnalyzer(std::uint8_t(category));
    ASSERT_NE(walker, nullptr);
    QStringList found;
    walker->SetMode(
        false, 1, [&found](TClassScanReg* w) { found << ManifestForm(w); }, nullptr, nullptr);
    dynamic_cast<TClassScanRegA&>(*walker).AddRoots(false);
    walker->Scan();
    EXPECT_TRUE(walker->ScanErrors.isEmpty());
    found.sort();
    // The start keys' part of a path is as the analyzer added it, the rest as the registry has it.
    for (QString& row : broken)
        row = test::AsWalkedFrom(walker->KeysToScan, row);
    broken.sort();

    EXPECT_EQ(found, broken);
    for (const QString& v : valid)
        EXPECT_FALSE(found.contains(test::AsWalkedFrom(walker->KeysToScan, v), Qt::CaseInsensitive))
            << "valid row found: " << v.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Categories, DemoManifestTest,
                         ::testing::Values("paths", "empt", "font", "smnu", "apps", "hlps", "shrdlls", "runs",
                                           "softempt", "knwndlls", "firwll"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
