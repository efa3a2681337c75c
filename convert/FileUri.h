#pragma once
// file:// URIs of local files, the way file managers hand them to a thumbnailer and compare them with
// the one a thumbnail records. Pure functions, any thread.

#include <optional>
#include <string>

// The URI of an absolute path, escaped as GLib escapes it (so that a file manager's own URI of the
// file matches byte for byte): every byte but letters, digits, "-._~!$&'()*+,=:@/" as %XX.
std::string FileUriOf(const std::string& absolutePath);

// Whether text starts with a URI scheme ("file://", "smb://"...) rather than being a path.
bool IsUri(const std::string& text);

// The local path a file:// URI names, percent-decoded ("file:///a%20b", "file://localhost/a b").
// nullopt, and why in error, for another scheme, another host or a broken escape.
std::optional<std::string> PathOfFileUri(const std::string& uri, std::string& error);
