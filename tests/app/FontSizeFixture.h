#pragma once
// The main window at a desktop font of the parameter's point size, in a
// font every test machine has; the font the test found is put back after.

#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

namespace kelvora::testing {

class TFontSizeFixture : public TWindowFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        FFont = QApplication::font();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(GetParam());
        QApplication::setFont(font);
        ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans")) << "fonts-dejavu-core is needed";
    }
    void TearDown() override
    {
        TWindowFixture::TearDown();
        QApplication::setFont(FFont);
    }

private:
    QFont FFont;
};

} // namespace kelvora::testing
