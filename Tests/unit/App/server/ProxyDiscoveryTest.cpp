#include "App/server/ProxyDiscovery.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "Platform/Foundation/GObjectRef.h"
#include "support/Spin.h"
#include "support/TestPaths.h"

namespace {

using kx::ProxyDiscovery;

TEST(ProxyDiscovery, TurnsAProxyIntoNodeVariables)
{
    EXPECT_TRUE(ProxyDiscovery::environment("direct://", std::nullopt).empty());
    EXPECT_TRUE(ProxyDiscovery::environment("socks5://proxy:1080", std::nullopt).empty());
    EXPECT_TRUE(ProxyDiscovery::environment("not a url", std::nullopt).empty());

    auto plain = ProxyDiscovery::environment("http://proxy.test:3128", std::nullopt);
    EXPECT_EQ(plain["HTTP_PROXY"], "http://proxy.test:3128");
    EXPECT_EQ(plain["HTTPS_PROXY"], "http://proxy.test:3128");
    EXPECT_EQ(plain["NO_PROXY"], "localhost,127.0.0.1,::1");

    auto withCredentials = ProxyDiscovery::environment("http://proxy.test:3128", {{"ada@corp", "p:w/d%"}});
    EXPECT_EQ(withCredentials["HTTP_PROXY"], "http://ada%40corp:p%3Aw%2Fd%25@proxy.test:3128");

    auto ipv6 = ProxyDiscovery::environment("http://[::1]:8080", std::nullopt);
    EXPECT_EQ(ipv6["HTTPS_PROXY"], "http://[::1]:8080");
}

TEST(ProxyDiscovery, AsksTheResolverAndTheKeyring)
{
    kxtest::TemporaryDirectory folder;
    std::vector<std::string> asked;
    ProxyDiscovery::Options options;
    options.collectCertificates = false;
    options.credentials = [&](const std::string& scheme, const std::string& host, int port) {
        asked.push_back(scheme + " " + host + " " + std::to_string(port));
        return std::optional<ProxyDiscovery::Credentials>({"u", "p"});
    };

    auto proxied = kx::GObjectRef<GProxyResolver>::adopt(g_simple_proxy_resolver_new("http://proxy.test:3128", nullptr));
    options.resolver = proxied.get();
    std::optional<ProxyDiscovery::Environment> found;
    ProxyDiscovery::discover("https://api.test/", folder.path(), [&](auto environment) { found = environment; }, options);
    ASSERT_TRUE(kxtest::spinUntil([&] { return found.has_value(); }));
    EXPECT_EQ((*found)["HTTPS_PROXY"], "http://u:p@proxy.test:3128");
    EXPECT_EQ(asked, std::vector<std::string>{"http proxy.test 3128"});
    EXPECT_FALSE(found->contains("NODE_EXTRA_CA_CERTS"));

    auto direct = kx::GObjectRef<GProxyResolver>::adopt(g_simple_proxy_resolver_new(nullptr, nullptr));
    options.resolver = direct.get();
    EXPECT_TRUE(ProxyDiscovery::discoverNow("https://api.test/", folder.path(), options).empty());
    EXPECT_EQ(asked.size(), 1u);
}

} // namespace
