// Keeps the platform library non-empty on every configuration.
namespace vantorec_platform { int linked = 1; }
