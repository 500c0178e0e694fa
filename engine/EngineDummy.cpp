// Keeps the engine library non-empty on every configuration.
namespace vantorec_engine { int linked = 1; }
