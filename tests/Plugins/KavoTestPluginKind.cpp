// The kind of one test plug-in module (the head of each standard's plug-in source lists them): a
// standard's plug-in code is compiled once, and each kind's module links it with this line,
// compiled with its KAVO_TEST_PLUGIN_KIND.
extern const int KavoTestPluginKind;
const int KavoTestPluginKind = KAVO_TEST_PLUGIN_KIND;
