// Every kept input of every fuzz target, through the target's own entry.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <string>
#include <vector>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

std::vector<std::string> targetNames()
{
    std::vector<std::string> names;
    for (const fuzz::Target &t : fuzz::targets()) names.emplace_back(t.name);
    return names;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, KeptInputsPassTheirEntry)
{
    const fuzz::Target *target = fuzz::target(QString::fromStdString(GetParam()));
    ASSERT_NE(target, nullptr);
    QDirIterator inputs(u":/inputs/"_s + QString::fromStdString(GetParam()), QDir::Files);
    while (inputs.hasNext()) {
        QFile file(inputs.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        QElapsedTimer timer;
        timer.start();
        try {
            target->entry(bytes);
        } catch (const fuzz::Finding &finding) {
            ADD_FAILURE() << file.fileName().toStdString() << ": " << finding.what();
        }
        // Generous for a loaded machine and sanitizers (a linear pass over
        // the longest input kept takes a few milliseconds); a quadratic one
        // takes seconds.
        EXPECT_LT(timer.elapsed(), 500) << file.fileName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(targetNames()),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

TEST(FuzzRegressionInputs, EveryFolderNamesATarget)
{
    QDirIterator folders(u":/inputs"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (folders.hasNext()) {
        const QString name = QFileInfo(folders.next()).fileName();
        EXPECT_NE(fuzz::target(name), nullptr) << name.toStdString() << " is no target: its inputs never run";
    }
}

} // namespace
