-- The demo's Lua: runs once when the boot scenario loads.
demo = { started = true, chapters = { "first" } }
function demo.describe()
  return "Tolvane demo with " .. #demo.chapters .. " chapter"
end
