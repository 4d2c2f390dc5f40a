#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WebAddress.h"

struct Curl_URL;  // libcurl's parsed address (CURLU)

namespace velto {

// An absolute hierarchical address ("scheme://authority/path?query#fragment") split into its
// parts by libcurl's URL parser. Every check of an address and the connection made to it use
// this one parse, so what a rule looked at is exactly what a request reaches.
//
// Stricter than libcurl alone: the text must hold no blank or control character, must name
// a scheme followed by "//" and a non-empty authority ("https:/host" and "https:///host" do
// not parse), and the path is kept as written (no removal of "." and ".." segments).
class Url {
  public:
    static std::optional<Url> parse(std::string_view text);

    // The address made of a scheme, a host and a path given in decoded form, plus query items
    // given as plain (name, value) text. Path and query are percent-encoded here (a blank or
    // "&" inside a query value stays inside it). None when the parts form no address.
    static std::optional<Url> build(
        std::string_view scheme, std::string_view host, std::string_view decodedPath,
        const std::vector<std::pair<std::string, std::string>>& queryItems = {});

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept = default;
    Url& operator=(Url&&) noexcept = default;
    ~Url();

    // The address that `reference` (absolute, or relative to this one) names, under the same
    // strict rules as parse(). None when it names no address.
    std::optional<Url> resolve(std::string_view reference) const;

    std::string scheme() const;  // lower case
    // Present whenever the address carries one, even an empty one ("https://@host/").
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // The host as written (letter case kept; percent escapes decoded by the parser).
    std::optional<std::string> host() const;
    // The explicit port, when the address names one.
    std::optional<long> port() const;
    // The path in its percent-encoded form ("/" when the address has none).
    std::string path() const;
    // The path with percent escapes decoded; none when it decodes to no valid text.
    std::optional<std::string> decodedPath() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    std::string absoluteString() const;
    WebAddress webAddress() const { return WebAddress{absoluteString()}; }

    // libcurl's handle of this parse, for a transfer that must use exactly it.
    Curl_URL* curlHandle() const { return handle_.get(); }

  private:
    struct Deleter {
        void operator()(Curl_URL* handle) const;
    };
    explicit Url(std::unique_ptr<Curl_URL, Deleter> handle) : handle_(std::move(handle)) {}

    std::optional<std::string> part(int which, unsigned flags = 0) const;

    std::unique_ptr<Curl_URL, Deleter> handle_;
};

// Whether `text` is a URI reference as RFC 3986's grammar defines it, checked by uriparser's
// strict parser: only ASCII, every character in a place the grammar allows it, every "%"
// followed by two hex digits, at most one "#". Url::parse() reads addresses with libcurl,
// which also takes texts the grammar refuses ("<", "{", a second "#", "%zz"); where a rule
// asks for an RFC 3986 parse, this is checked as well.
bool isRFC3986Reference(std::string_view text);

// Percent-encodes every byte a URI's path may not hold as it is: all but the unreserved
// characters (letters, digits, "-._~"), the sub-delimiters, ":", "@" and "/". A "?" or "#" is
// encoded, so nothing in the path is taken for a query or a fragment.
std::string percentEncodePath(std::string_view text);

// Percent-encodes every byte except the unreserved characters (letters, digits, "-._~"):
// the form of a query item's name or value.
std::string percentEncodeQueryComponent(std::string_view text);

// `text` with its percent escapes ("%2F") decoded; none when a "%" is not followed by two hex
// digits. The decoded bytes may be anything, UTF-8 or not.
std::optional<std::string> percentDecodedBytes(std::string_view text);

// The same, and also none when the decoded bytes are not UTF-8 text.
std::optional<std::string> percentDecodedText(std::string_view text);

}  // namespace velto
