// The sync transport end to end over a wenk-sync-server process on
// 127.0.0.1 (its SQLite store): the same scenarios as over the in-process
// service, the server restarted in the middle of one.
#include "CkBackends.h"
#include "CloudDevice.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class CloudTransportServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = makeCkBackend(CkBackendKind::ServerSqlite, temp.file(u"server"_s));
        if (!backend) GTEST_SKIP() << ckBackendMissing(CkBackendKind::ServerSqlite).toStdString();
        backend->addUser(u"alice"_s);
        backend->addUser(u"bob"_s);
    }
    DeviceMaker maker()
    {
        return [this](const QString &user, const QString &folder, bool automatic) {
            return std::make_unique<CloudDevice>(backend->service(user), temp.file(folder), u"Laptop"_s, automatic);
        };
    }

    TempDir temp;
    std::unique_ptr<CkBackend> backend;
};

TEST_F(CloudTransportServerTest, TwoDevicesKeepInStepAcrossAServerRestart)
{
    twoDevicesInStep(maker(), [this] { backend->restart(); });
}

TEST_F(CloudTransportServerTest, ASaveRaisesRemoteChangesOnTheOtherDeviceWithin100ms)
{
    remoteChangesWithin100ms(maker());
}

TEST_F(CloudTransportServerTest, AFolderSharedReadOnlyKeepsTheMembersEditInACopyAndDetaches)
{
    sharedReadOnlyFolder(maker());
}

} // namespace
