#pragma once

#include "Platform/Error.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace wenk {

// The two font traits that styling adds to a font.
enum class FontTrait { bold, italic };

namespace Platform {

// 0xRRGGBB of a colour in sRGB; alpha is ignored, components outside 0...1 are clipped.
std::uint32_t hexValue(const QColor &color);
// An sRGB colour from 0xRRGGBB (the top byte is ignored) and an alpha of 0...1.
QColor color(std::uint32_t hex, double alpha = 1.0);

// The font with the trait added; unchanged when the family has no such face.
QFont addTrait(FontTrait trait, const QFont &font);

// What the application shows: installed by the application at launch. The
// core only calls through it, so it builds and tests without widgets.
class Ui {
public:
    virtual ~Ui() = default;
    virtual void beep() = 0;
    virtual void alert(const QString &message, const QString &informative) = 0;
    virtual void presentError(const Error &error) = 0;
    virtual void activate() = 0;
};
void setUi(Ui *ui);

void beep();
void alert(const QString &message, const QString &informative);
void presentError(const Error &error);
void activate();

// Sends one line to the system log as plain text (nothing in it is read as a
// format). A sink, when set, receives the line as well: tests read it there.
void systemLog(const QString &line);
using LogSink = std::function<void(const QString &line)>;
void setSystemLogSink(LogSink sink);

// Emits when the application becomes or stops being the active one.
class Activation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void didBecomeActive();
    void didResignActive();
};
Activation &activation();

} // namespace Platform
} // namespace wenk
