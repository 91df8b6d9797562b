// The test-support library always has at least this translation unit.
namespace kivo::test_support {}
