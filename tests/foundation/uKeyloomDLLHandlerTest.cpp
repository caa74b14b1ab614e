#include "foundation/uKeyloomDLLHandler.h"

#include "support/uRegDump.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// Written by OnTotal and OnStep and read by the progress test. They outlive each test, so that
// test zeroes the call counts before it reads.
int TotalCalls = 0;
int LastTotal = 0;
int StepCalls = 0;
void* SeenContext = nullptr;
// When set, OnStep asks this handler to stop, so the stop arrives from inside the read it
// interrupts.
TKeyloomHandler* StopOnStep = nullptr;

void OnTotal(void* context, std::int32_t total)
{
    ++TotalCalls;
    LastTotal = total;
    SeenContext = context;
}

void OnStep(void*, std::int32_t)
{
    ++StepCalls;
    if (StopOnStep)
        StopOnStep->Stop();
}

// Builds REGEDIT4 text with n keys of one value each. The header plus two lines per key gives 1 +
// 2 * 5000 = 10001 lines for n = 5000, which matches the total the progress test expects.
QByteArray ManyKeys(int n)
{
    QByteArray text("REGEDIT4\r\n");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Many\\K%1]\r\n\"v\"=\"%1\"\r\n").arg(i).toLatin1();
    return text;
}

} // namespace

TEST(KeyloomHandler, TwoFilesShowAsOneTreeThroughTheItemRoutines)
{
    test::TTempMachine m;
    // a.reg holds one key with a default value and a DWORD, and b.reg holds one key with only a
    // deletion line, so the two files land under different hives.
    m.File("undo/a.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n@=\"def\"\r\n\"x\"=dword:00000005\r\n")
        .File("undo/b.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\B]\r\n\"gone\"=-\r\n")
        .Open();
    TKeyloomHandler h;
    // The root stands for no hive, so its root key is 0, and the keys read from files hang below
    // it by hive.
    const TKeyloomKeyItem root = h.GetRootItem();
    EXPECT_EQ(KeyloomGetRootKey(root), HKEY(0));
    std::int64_t keys = -1;
    std::int64_t values = -1;
    // The optional counts report this file's content: one key and two values for a.reg.
    ASSERT_EQ(h.ReadRegFileW(root, "C:\\undo\\a.reg", &keys, &values), 0) << h.LastError().toStdString();
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(values, 2);
    ASSERT_EQ(h.ReadRegFileW(root, "C:\\undo\\b.reg"), 0) << h.LastError().toStdString();
    // A missing file gives a nonzero result and leaves its name in LastError.
    EXPECT_NE(h.ReadRegFileW(root, "C:\\undo\\missing.reg"), 0);
    EXPECT_TRUE(h.LastError().contains("missing.reg")) << h.LastError().toStdString();

    // There is one subkey per hive, with HKEY_CURRENT_USER from a.reg at index 0 and
    // HKEY_LOCAL_MACHINE at index 1.
    ASSERT_EQ(KeyloomGetSubKeyCount(root), 2);
    const TKeyloomKeyItem hkcu = KeyloomGetSubKey(root, 0);
    EXPECT_EQ(KeyloomGetRootKey(hkcu), HKEY_CURRENT_USER);
    // The stale text shows that the routines overwrite their output even when the answer is empty,
    // as it is for a hive node's caption and name.
    QString text = "stale";
    GetKeyItemCaptionW(text, hkcu);
    EXPECT_TRUE(text.isEmpty());
    GetKeyItemNameW(text, hkcu);
    EXPECT_TRUE(text.isEmpty());
    // The hive, Software and A are each their own item. A key's name is its path below the hive,
    // and its caption is only the last segment.
    const TKeyloomKeyItem a = KeyloomGetSubKey(KeyloomGetSubKey(hkcu, 0), 0);
    GetKeyItemNameW(text, a);
    EXPECT_EQ(text, QStringLiteral("Software\\A"));
    GetKeyItemCaptionW(text, a);
    EXPECT_EQ(text, QStringLiteral("A"));
    ASSERT_EQ(KeyloomGetValueCount(a), 2);
    const TKeyloomValueItem def = KeyloomGetValue(a, 0);
    GetValueItemNameW(text, def);
    EXPECT_TRUE(text.isEmpty());
    // The length argument cuts the data text, so the default value "def" with 2 gives "de".
    GetValueItemDataW(text, def, 2);
    EXPECT_EQ(text, QStringLiteral("de"));
    EXPECT_EQ(KeyloomGetValueType(KeyloomGetValue(a, 1)), std::int32_t(REG_DWORD));
    const TKeyloomKeyItem b = KeyloomGetSubKey(KeyloomGetSubKey(KeyloomGetSubKey(root, 1), 0), 0);
    EXPECT_EQ(KeyloomGetValueState(KeyloomGetValue(b, 0)), -1) << "a deletion line is a marked item";

    // Null items answer nothing.
    EXPECT_EQ(KeyloomGetSubKeyCount(nullptr), 0);
    EXPECT_EQ(KeyloomGetValue(nullptr, 0), nullptr);
    GetValueItemDataW(text, nullptr, 10);
    EXPECT_TRUE(text.isEmpty());

    // Writing one value, then one key whole.
    EXPECT_TRUE(h.WriteValueToRegistry(KeyloomGetValue(a, 1)));
    EXPECT_TRUE(test::ValueThere(HKEY_CURRENT_USER, "Software\\A", "x"));
    EXPECT_FALSE(test::ValueThere(HKEY_CURRENT_USER, "Software\\A", ""));
    EXPECT_TRUE(h.WriteKeyToRegistry(a));
    EXPECT_TRUE(test::ValueThere(HKEY_CURRENT_USER, "Software\\A", ""));

    // Emptying the root empties the instance.
    EXPECT_TRUE(h.ClearKeyItem(root));
    EXPECT_EQ(KeyloomGetSubKeyCount(root), 0);
    EXPECT_FALSE(h.ClearKeyItem(nullptr));
}

TEST(KeyloomHandler, ProgressPairOneAndAStopFromTheStepRoutine)
{
    test::TTempMachine m;
    m.File("undo/big.reg", ManyKeys(5000)).Open();
    TKeyloomHandler h;
    int context = 0;
    // The context is set before the callbacks and comes back as their first argument, as
    // SeenContext checks.
    h.SetCallbackContext(&context);
    h.SetTotalCallback1(OnTotal);
    h.SetStepCallback1(OnStep, 2);
    TotalCalls = StepCalls = 0;
    StopOnStep = nullptr;
    ASSERT_EQ(h.ReadRegFileW(h.GetRootItem(), "C:\\undo\\big.reg"), 0);
    EXPECT_EQ(TotalCalls, 1);
    EXPECT_EQ(LastTotal, 10001);
    EXPECT_GT(StepCalls, 1);
    EXPECT_EQ(SeenContext, &context);

    // A stop asked for inside the read ends it with a failure; the tree keeps the first file only.
    StopOnStep = &h;
    // Reset runs before the read, so only the stop that OnStep issues inside the read can end it.
    h.Reset();
    EXPECT_NE(h.ReadRegFileW(h.GetRootItem(), "C:\\undo\\big.reg"), 0);
    StopOnStep = nullptr;
    EXPECT_EQ(h.Tree().ItemCount(), 10000);
    // Reset clears the stop for the next operation.
    h.Reset();
    // With StopOnStep cleared and the handler reset, the same file reads fully and adds a second
    // 10000 items.
    EXPECT_EQ(h.ReadRegFileW(h.GetRootItem(), "C:\\undo\\big.reg"), 0);
    EXPECT_EQ(h.Tree().ItemCount(), 20000);

    // A stop from another thread reaches a read running in a worker.
    TKeyloomHandler w;
    std::atomic<bool> started{false};
    std::atomic<std::int32_t> rc{-1};
    // The step callback, given the flag as its context, tells the main thread that a read has
    // begun.
    w.SetStepCallback([](void* ctx, std::int32_t) { static_cast<std::atomic<bool>*>(ctx)->store(true); }, 0);
    w.SetCallbackContext(&started);
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Reads repeat until one fails, at most 1000 times, so the stop lands in a running read
        // even if a read completes before the stop arrives.
        for (int i = 0; i < 1000 && rc.load() != 1; ++i)
            rc = w.ReadRegFileW(w.GetRootItem(), "C:\\undo\\big.reg") == 0 ? 0 : 1;
    }));
    worker->start();
    while (!started.load())
        QThread::yieldCurrentThread();
    // The stop comes only after the worker has reported a step.
    w.Stop();
    // The 60-second bound keeps a read that ignores the stop from hanging the test.
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_EQ(rc.load(), 1) << "the running read saw the stop";
}

TEST(KeyloomHandler, SnapshotsGoThroughTheFormatThatIsSet)
{
    test::TTempMachine m;
    m.File("snap/one.snap", "x").Open();
    TKeyloomHandler h;
    QString comment = "stale";
    // With an empty format, reading a comment and saving a snapshot both fail, and the comment
    // output is still cleared.
    SetKeyloomSnapshotFormat({});
    EXPECT_FALSE(h.ReadCommentFromBinFileW("C:\\snap\\one.snap", comment));
    EXPECT_TRUE(comment.isEmpty());
    EXPECT_FALSE(h.SaveSnapshot(h.GetRootItem(), "C:\\snap\\two.snap"));

    TKeyloomSnapshotFormat format;
    QString savedComment;
    // Save records the comment it is handed, which shows that SaveSnapshot passes on the one given
    // to SetComment.
    format.Save = [&](const TRegTreeKey&, const QString& c, const QString&, QString&) {
        savedComment = c;
        return true;
    };
    format.ReadComment = [](const QString&, QString& c, QString&) {
        c.clear();
        return true;
    };
    // A snapshot reader fills the tree with keys of its own making, as any other source.
    format.Load = [](TRegKeyTree& tree, TRegTreeKey& into, const QString&, QString&) {
        // Registering a source here is what makes SourceCount read 1 after the load.
        const int source = tree.NewSource();
        TRegTreeKey* top = into.AddSubKey(QString());
        // SetTop gives the key its hive and path, which the item routines later report as root key
        // and caption.
        top->SetTop(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Snap"));
        TRegTreeItem v;
        v.Kind = TRegTreeItemKind::rtiValue;
        v.ValueName = QStringLiteral("n");
        v.Type = REG_DWORD;
        v.Data = QByteArray("\x07\0\0\0", 4);
        v.Source = source;
        v.Sequence = tree.NextSequence();
        top->AddItem(v);
        return true;
    };
    SetKeyloomSnapshotFormat(format);
    ASSERT_TRUE(h.LoadSnapshot(h.GetRootItem(), "C:\\snap\\one.snap"));
    const TKeyloomKeyItem snap = KeyloomGetSubKey(h.GetRootItem(), 0);
    EXPECT_EQ(KeyloomGetRootKey(snap), HKEY_LOCAL_MACHINE);
    QString text;
    GetKeyItemCaptionW(text, snap);
    EXPECT_EQ(text, QStringLiteral("Snap"));
    // A DWORD's data text shows the value in hex and then in decimal.
    GetValueItemDataW(text, KeyloomGetValue(snap, 0), 60);
    EXPECT_EQ(text, QStringLiteral("0x00000007 (7)"));
    EXPECT_EQ(h.Tree().SourceCount(), 1);
    comment = "stale";
    EXPECT_TRUE(h.ReadCommentFromBinFileW("C:\\snap\\one.snap", comment));
    EXPECT_TRUE(comment.isEmpty());
    h.SetComment("my comment");
    EXPECT_TRUE(h.SaveSnapshot(h.GetRootItem(), "C:\\snap\\two.snap"));
    EXPECT_EQ(savedComment, QStringLiteral("my comment"));
    // The format is set globally rather than per handler, so it is emptied again for the tests
    // that follow.
    SetKeyloomSnapshotFormat({});
}

TEST(KeyloomHandler, RegistryReadCompareAndExport)
{
    test::TTempMachine m;
    // The user hive starts with Software\App holding "a"="1".
    m.User(R"([Software\\App] 1700000000
"a"="1"
)")
        .Folder("out")
        .Open();
    TKeyloomHandler one;
    TKeyloomHandler two;
    TKeyloomHandler result;
    const TKeyloomKeyItem k1 = one.AddKeyItem(one.GetRootItem());
    ASSERT_EQ(one.ReadRegistryKeyBuildUpTreeW(k1, HKEY_CURRENT_USER, "Software\\App", {}, _cb_READ_SUBKEYS), 0);
    // A non-empty filter argument makes the same read return nonzero.
    EXPECT_NE(one.ReadRegistryKeyBuildUpTreeW(one.AddKeyItem(one.GetRootItem()), HKEY_CURRENT_USER, "Software\\App",
                                              "filter", _cb_READ_SUBKEYS),
              0);
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // These four bytes are the UTF-16 character 2 and its terminator, so "a" changes from "1" to
    // "2" before the second read.
    const QByteArray two16("2\0\0\0", 4);
    ASSERT_EQ(RegSetValueExW(key, "a", REG_SZ, reinterpret_cast<const BYTE*>(two16.constData()), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    const TKeyloomKeyItem k2 = two.AddKeyItem(two.GetRootItem());
    ASSERT_EQ(two.ReadRegistryKeyBuildUpTreeW(k2, HKEY_CURRENT_USER, "Software\\App", {}, _cb_READ_SUBKEYS), 0);
    // Comparing the before and after keys fills the third handler's tree with the differences.
    ASSERT_EQ(result.CompareKeys(k1, k2, result.GetRootItem()), 0);
    const TKeyloomKeyItem app = KeyloomGetSubKey(result.GetRootItem(), 0);
    ASSERT_EQ(KeyloomGetValueCount(app), 2);
    // The changed value shows as two items, the first marked -1 and the second marked 1.
    EXPECT_EQ(KeyloomGetValueState(KeyloomGetValue(app, 0)), -1);
    EXPECT_EQ(KeyloomGetValueState(KeyloomGetValue(app, 1)), 1);

    // With the arguments 2 and 3, the export is a UTF-16LE file that opens with its byte order
    // mark.
    ASSERT_EQ(result.SaveRegFileW(result.GetRootItem(), "C:\\out\\undo.reg", 2, 3), 0)
        << result.LastError().toStdString();
    const QByteArray bytes = test::ReadAll(m.HostPath("drive_c/out/undo.reg"));
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE")) << "version 5.00 text in UTF-16LE";
    // An unknown first argument or a missing folder makes the export fail.
    EXPECT_NE(result.SaveRegFileW(result.GetRootItem(), "C:\\out\\x.reg", 7, 1), 0);
    EXPECT_NE(result.SaveRegFileW(result.GetRootItem(), "C:\\nofolder\\x.reg", 1, 1), 0);
}
