-- Reads the script interface from the table the binding generator writes
-- (the file BINDINGS_EXPECTED names), for the scripts that call the
-- interface at random. Load it relative to the calling script:
--   local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
--   local readInterface = dofile(here .. "../shared/interface_table.lua")
--   local classes, classList, functions = readInterface(expected, takeClass, takeMember)
-- takeClass(step) says whether a class step counts (every one when nil);
-- takeMember(className, member) whether a member counts (every one when
-- nil); the free functions' class name is "_G".
-- Returns:
--   classes[name]  {name, base, methods, statics, fields}, the members in
--                  the table's order ("new" members count as statics)
--   classList      the classes in the table's order
--   functions      the members of kind "function" of the bound function steps
return function(expected, takeClass, takeMember)
    local classes, classList, functions = {}, {}, {}
    local function take(className, m)
        return not takeMember or takeMember(className, m)
    end
    for _, s in ipairs(expected.steps) do
        if s.step == "class" and (not takeClass or takeClass(s)) then
            local c = classes[s.name] or {name = s.name, base = s.base, methods = {}, statics = {}, fields = {}}
            classes[s.name] = c
            for _, m in ipairs(s.members) do
                if take(s.name, m) then
                    if m.kind == "method" then c.methods[#c.methods + 1] = m
                    elseif m.kind == "static" or m.kind == "new" then c.statics[#c.statics + 1] = m
                    elseif m.kind == "field" then c.fields[#c.fields + 1] = m
                    end
                end
            end
            classList[#classList + 1] = c
        elseif s.step == "functions" and s.bound then
            for _, m in ipairs(s.members) do
                if m.kind == "function" and take("_G", m) then
                    functions[#functions + 1] = m
                end
            end
        end
    end
    return classes, classList, functions
end
