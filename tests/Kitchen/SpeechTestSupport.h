#pragma once

#include "Kitchen/SpeechEngine.h"

#include <QString>
#include <QStringList>

namespace wenk::test {

// An engine that only writes down what it was asked: "stop", "say <language>: <text>".
class RecordingSpeech : public SpeechEngine {
public:
    QStringList calls;
    void stop() override { calls.append(QStringLiteral("stop")); }
    void say(const QString &text, const QString &language) override
    {
        calls.append(QStringLiteral("say %1: %2").arg(language, text));
    }
};

// A German recipe's whole text, long enough for its language to be told.
inline QString germanRecipeText()
{
    return QStringLiteral(
        "Kartoffelsuppe\n500 g Kartoffeln\n1 Zwiebel\n1 Liter Gemüsebrühe\n"
        "Die Kartoffeln schälen und in kleine Würfel schneiden.\n"
        "Die Zwiebel fein hacken und in etwas Butter glasig dünsten.\n"
        "Mit der Brühe aufgießen und zwanzig Minuten köcheln lassen, bis die Kartoffeln weich sind.\n"
        "Stir.\nMit Salz und Pfeffer abschmecken und heiß servieren.");
}

} // namespace wenk::test
