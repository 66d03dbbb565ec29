// The keychain token store against a real Secret Service (a private one, see PrivateSecretService).
#include "KitPrinters.h"

#include "kit/KeychainTokenStore.h"
#include "support/PrivateSecretService.h"

#include <gtest/gtest.h>

using kit::KeychainTokenStore;
using kit::LinkedDevice;
using support::PrivateSecretService;

namespace {

// The store works on the service name serviceOfThisTest gives. TearDown clears it after each test,
// so an item saved in one test is gone before the next.
class KeychainTokenStoreTest : public support::SecretServiceTest {
protected:
    QString service = serviceOfThisTest(QStringLiteral("com.vorrel.corvane.test"));
    KeychainTokenStore store {service};

    void TearDown() override { store.clear(); }
};

TEST_F(KeychainTokenStoreTest, FreshKeychainHasNoLinkAndClearingItSucceeds)
{
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_NO_THROW(store.clear());
    // The item's account is "linked-device", the name the checks below query the service with
    // directly.
    EXPECT_EQ(store.account(), "linked-device");
}

TEST_F(KeychainTokenStoreTest, SavingTwiceLeavesOneItemHoldingTheSecondLink)
{
    const LinkedDevice first {"https://pbx.example.com", "dev-1", "r1"};
    const LinkedDevice second {"https://pbx.example.com", "dev-1", "r2"};
    store.save(first);
    store.save(second);

    EXPECT_EQ(store.load(), second);
    // A second store on the same item, as after a restart, reads the same link.
    EXPECT_EQ(KeychainTokenStore(service).load(), second);
    // Saving again replaces the item rather than adding one. The stored bytes are the link's
    // encoded form, since decode reads them back as the second link.
    EXPECT_EQ(PrivateSecretService::itemCount(service, "linked-device"), 1);
    EXPECT_EQ(LinkedDevice::decode(PrivateSecretService::itemData(service, "linked-device")), second);

    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(PrivateSecretService::itemCount(service, "linked-device"), 0);
}

// Bytes that do not decode load as no link, and load leaves the item in place rather than deleting
// it.
TEST_F(KeychainTokenStoreTest, ItemThatIsNotALinkLoadsAsNoneAndStays)
{
    PrivateSecretService::putItem(service, "linked-device", "x");
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(PrivateSecretService::itemCount(service, "linked-device"), 1);
}

} // namespace
