// The platform layer's folders (named/, lock/, proc/ ...) each add their own
// files; this one keeps the library non-empty while a folder is still empty.
namespace zyn::platform {
int platform_layer_version() { return 1; }
}  // namespace zyn::platform
