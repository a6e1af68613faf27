/*
 * Checks that once a PlayerApplication is built, a media container's remote media address follows
 * the controller source kept in the shared playback environment. There is none before a source is
 * set, then the address is the source's host and port under /media/.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QtTestSupport.h"
#include "app/PlayerApplication.h"
#include "media/container/MediaContainer.h"
#include "playback/PlaybackEnvironment.h"

// What the assembled program wires together before any window opens.

namespace tolvane::app {
namespace {

TEST(PlayerApplicationTest, MediaContainersDownloadFromTheControllerThatSubscribed) {
    testing::testApplication();
    QTemporaryDir caches;
    ASSERT_TRUE(caches.isValid());
    PlayerApplication application{remote::RemoteControlSettings{}};

    media::MediaContainerOptions options;
    options.cachesFolder = caches.path().toStdString();
    auto container = media::MediaContainer::make(model::MediaCachePolicy::temporary, options);
    ASSERT_FALSE(container->remoteMediaBaseURL()) << "no controller has subscribed yet";

    // What the remote control keeps of a controller's subscription.
    auto& environment = playback::PlaybackEnvironment::shared();
    environment.setQuorlinSource(state::Recipient::make({127, 0, 0, 1}, 45123));
    EXPECT_EQ(container->remoteMediaBaseURL(), "http://127.0.0.1:45123/media/");
    // Clears the shared source and the container's environment reader so neither carries into
    // other tests in this process.
    environment.setQuorlinSource(std::nullopt);
    media::MediaContainer::setEnvironmentReader({});
}

}  // namespace
}  // namespace tolvane::app
