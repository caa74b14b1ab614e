// The wizard's Back and Next buttons through many steps: each face fits its caption, and going back
// and forth never widens them.

#include "controls/EZXPBtn.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(WizardButtonsTest, BackAndNextKeepTheirWidthThroughManySteps)
{
    TCvnServices services; // its shared button icons are not loaded
    QWidget parent;
    TWizardButtons buttons(services, &parent);
    struct TStep
    {
        TWizardFace Back;
        const char* BackCaption;
        TWizardFace Next;
        const char* NextCaption;
    };
    const TStep steps[] = {
        {TWizardFace::wfFinish, "&Close", TWizardFace::wfNext, "&Next"},
        {TWizardFace::wfBack, "&Back", TWizardFace::wfNext, "&Next"},
        {TWizardFace::wfBack, "&Back", TWizardFace::wfFix, "&Fix"},
        {TWizardFace::wfBack, "&Back", TWizardFace::wfFinish, "&Finish"},
    };
    std::vector<std::pair<int, int>> first;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const TStep& s = steps[i];
            buttons.SetFace(buttons.BitBtnBack, s.Back, QString::fromLatin1(s.BackCaption));
            buttons.SetFace(buttons.BitBtnNext, s.Next, QString::fromLatin1(s.NextCaption));
            const std::pair<int, int> widths{buttons.BitBtnBack->minimumWidth(), buttons.BitBtnNext->minimumWidth()};
            if (round == 0)
                first.push_back(widths);
            else
                EXPECT_EQ(widths, first[i]) << "round " << round << ", step " << i;
            EXPECT_GE(widths.first, 89);
            EXPECT_GE(widths.second, 89);
        }
    }
}

} // namespace
} // namespace cvn::test
