# The tests write their image fixtures with stb (through graphics).
