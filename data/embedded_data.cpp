// Built-in data of the player.
namespace kivo::data {}
