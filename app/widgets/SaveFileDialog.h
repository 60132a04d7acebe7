#pragma once
// The dialog that asks where to save a file. Tests hand in one that answers
// with a path of their own.

#include <QFileDialog>
#include <QString>

namespace kelvora {

class ISaveFileDialog {
public:
    virtual ~ISaveFileDialog() = default;
    // The chosen path, or an empty string when the user cancelled.
    virtual QString AskSaveFileName(QWidget *owner, const QString &caption, const QString &suggested,
                                    const QString &filter) = 0;
};

class TSaveFileDialog final : public ISaveFileDialog {
public:
    QString AskSaveFileName(QWidget *owner, const QString &caption, const QString &suggested,
                            const QString &filter) override
    {
        return QFileDialog::getSaveFileName(owner, caption, suggested, filter);
    }
};

} // namespace kelvora
