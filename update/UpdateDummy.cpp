// Keeps the update library non-empty on every configuration.
namespace vantorec_update { int linked = 1; }
