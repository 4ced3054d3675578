-- Loads the saved session again and reads the plug-in's "A/B" and "Out Gain" (run by ardour_check.py).
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session(os.getenv("VH_SESSION_DIR"), "sess")
assert(s)
local track = Session:route_by_name("Take")
assert(not track:isnil())
local plugin = track:nth_plugin(0)
assert(not plugin:isnil(), "no plug-in after reload")
print("reloaded", plugin:display_name(), ARDOUR.LuaAPI.get_processor_param(plugin, 0),
      (ARDOUR.LuaAPI.get_processor_param(plugin, 6)))
