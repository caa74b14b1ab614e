// The shipped language file against the program's sources: every text the program fetches by a
// number written in its code, and the texts it fetches by computed numbers listed below, must have
// words in data/english.lan. An empty text shows the user a blank box, caption or status line.
#include "foundation/lang.h"
#include "support/uPagesTestKit.h"
#include "support/uTempMachine.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace cvn;

QString SourceDir()
{
    return qEnvironmentVariable("CVN_SOURCE_DIR", QStringLiteral(CVN_TEST_SOURCE_DIR));
}

/// Interface (I) and message (M) text numbers, each with the first place that asks for it.
using TTextUses = std::map<std::pair<QChar, int>, QString>;

/// Which section a text routine reads: the names end in I or M (GetTextIW, RF_TextM, LangI, ...).
QChar SectionOf(const QString& routine)
{
    const QString name = routine.endsWith(QLatin1Char('W')) ? routine.chopped(1) : routine;
    return name.back();
}

TTextUses TextsFetchedBySource()
{
    // A literal number, or both numbers of a choice between two (`LangI(services, a ? 364 : 366)`);
    // the program's helpers take the services object first (`LangI(services, 12)`,
    // `RF_TextM(Services(), 7)`), a language object's own routines only the number.
    static const QRegularExpression literal(
        QStringLiteral(R"(\b(LangI|LangM|RF_TextI|RF_TextM|ProcAgentTextI|ProcAgentTextM|GetTextIW|GetTextMW))"
                       R"(\(\s*(?:[^(),;?]+(?:\(\))?\s*,\s*)?(\d+)\s*\))"));
    static const QRegularExpression choice(
        QStringLiteral(R"(\b(LangI|LangM|RF_TextI|RF_TextM|ProcAgentTextI|ProcAgentTextM|GetTextIW|GetTextMW))"
                       R"(\((?:[^()?;]|\([^()]*\))*\?\s*(\d+)\s*:\s*(\d+)\s*\))"));
    TTextUses uses;
    QDirIterator it(SourceDir() + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        const QString where = path.mid(SourceDir().size() + 1);
        for (const QRegularExpression* re : {&literal, &choice}) {
            for (auto m = re->globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                for (int g = 2; g <= match.lastCapturedIndex(); ++g)
                    uses.emplace(std::make_pair(SectionOf(match.captured(1)), match.captured(g).toInt()), where);
            }
        }
    }
    return uses;
}

TEST(ShippedTextsTest, EveryTextTheProgramShowsHasWords)
{
    QFile file(SourceDir() + QStringLiteral("/data/english.lan"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    test::TTempMachine machine;
    machine.Open();
    const std::unique_ptr<TLang> loaded = test::LoadLang(machine, file.readAll());
    ASSERT_NE(loaded, nullptr);
    const TLang& lang = *loaded;

    TTextUses uses = TextsFetchedBySource();
    ASSERT_GT(uses.size(), 300u) << "the sources were not found";
    // Fetched by computed numbers, which the scan above cannot see.
    const std::pair<QChar, int> computed[] = {
        {u'M', 55},  {u'M', 56},  {u'M', 57},               // the hint at the end of a search
        {u'I', 365}, {u'I', 369}, {u'I', 370}, {u'I', 41},  // the full backup and restore page
        {u'I', 539}, {u'I', 179}, {u'I', 159}, {u'I', 162}, // the settings dialog's pages
        {u'I', 160}, {u'I', 161}, {u'I', 352}, {u'I', 244},
    };
    for (const auto& key : computed)
        uses.emplace(key, QStringLiteral("(computed)"));

    QStringList empty;
    for (const auto& [key, where] : uses) {
        const QString text = key.first == u'I' ? lang.GetTextIW(key.second) : lang.GetTextMW(key.second);
        if (text.trimmed().isEmpty() || text == lang.GetTextIW(0))
            empty << QStringLiteral("%1%2 (%3)").arg(key.first).arg(key.second).arg(where);
    }
    EXPECT_TRUE(empty.isEmpty()) << "texts without words: " << empty.join(QStringLiteral(", ")).toStdString();
}

TEST(ShippedTextsTest, TheScanSeesLiteralsAndChoices)
{
    const TTextUses uses = TextsFetchedBySource();
    // Known places: a literal (the end-of-scan hint) and a choice (the automatic backup's caption).
    EXPECT_TRUE(uses.count({u'M', 99}));
    EXPECT_TRUE(uses.count({u'I', 364}));
    EXPECT_TRUE(uses.count({u'I', 366}));
}

} // namespace
